// The repository commands through the dispatcher, compared with git itself
// and with the rows they leave in the index database.
#include "app/commands/groups.hpp"
#include "app/database_access.hpp"
#include "repo_index/json.hpp"
#include "repo_index/repos.hpp"
#include "tests/app/dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using app_test::Backend;
using app_test::Json;
namespace fs = std::filesystem;

// Strips whitespace from the end only, so leading spaces survive. The cast matters because
// std::isspace is undefined for negative values, which a plain char can hold for non-ASCII bytes.
std::string trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

// Asks git for a path, as the independent answer that the commands are compared with.
// `--path-format=absolute` is needed because git may otherwise print the common directory relative
// to the folder, for example `.git`. The output ends in a newline, which has to go before the
// string can equal a path.
std::string rev_parse(const fs::path& folder, const std::string& what) {
    fs::path p = trimmed(fixtures::git(folder, {"rev-parse", "--path-format=absolute", what}));
    return p.string();
}

// A back end with just the repository commands.
// The repository commands, and the worktree group for its list_worktrees.
struct RepoBackend : Backend {
    // The base is built first, so `dispatcher` exists by the time the two groups register
    // themselves on it.
    RepoBackend() : Backend(false) {
        app::commands::register_repo(*dispatcher);
        app::commands::register_worktrees(*dispatcher);
    }
};

// Reads the index row for a path. Two layers come back: the outer one tells whether the database
// could be used, the inner one whether a row exists. Both failures end as nullopt, but only the
// outer one fails the test. Inside a polling loop a single failed access is therefore enough to
// fail it, even if a later poll succeeds.
std::optional<repo_index::RepoEntry> row_of(Backend& b, const fs::path& path) {
    auto row = app::with_database(*b.state, [&](repo_index::Database& db) { return repo_index::repository(db, path); });
    EXPECT_TRUE(row.has_value());
    return row.value_or(std::nullopt);
}

TEST(RepoCommands, OpenAnswersWhatGitReportsAndRecordsTheSummary) {
    fixtures::TestRepo remote;
    remote.commit("r1", "r.txt", "1\n");
    fixtures::TestRepo repo;
    repo.git({"remote", "add", "origin", remote.root().string()});
    repo.git({"fetch", "-q", "origin"});
    // The local branch starts at the fetched commit r1 and tracks it. The commit made next exists
    // only locally, which is where the later ahead 1 and behind 0 come from.
    repo.git({"checkout", "-q", "-b", "main", "--track", "origin/main"});
    repo.commit("local work", "l.txt", "1\n");
    fs::create_directories(repo.root() / "sub/deeper");
    fs::path wt = repo.add_worktree("side");

    RepoBackend b;
    // Known to the index (as the page does before opening), so the open's
    // record step refreshes the row.
    ASSERT_TRUE(b.call("project_for_path", {{"path", repo.root().string()}, {"opId", "p1"}}).ok);
    // The linked worktree is made known by its own path, because it has a row of its own that is
    // checked separately below.
    ASSERT_TRUE(b.call("project_for_path", {{"path", wt.string()}, {"opId", "p2"}}).ok);
    // Open through a subfolder: the root is the work tree, not the folder.
    auto opened = b.call("open_repository", {{"path", (repo.root() / "sub/deeper").string() + "/"}, {"opId", "o1"}});
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    EXPECT_EQ(opened.value["root"], rev_parse(repo.root(), "--show-toplevel"));
    EXPECT_EQ(opened.value["commonDir"], rev_parse(repo.root(), "--git-common-dir"));
    // Comparing the dumped text, not just single fields, also catches an extra or missing key.
    EXPECT_EQ(opened.value.dump(), Json({{"root", repo.root().string()},
                                         {"commonDir", (repo.root() / ".git").string()},
                                         {"currentBranch", "main"},
                                         {"detached", false},
                                         {"isLinkedWorktree", false}})
                                       .dump());

    auto side = b.call("open_repository", {{"path", wt.string()}, {"opId", "o2"}});
    ASSERT_TRUE(side.ok);
    EXPECT_EQ(side.value["root"], rev_parse(wt, "--show-toplevel"));
    // A linked worktree has its own root but shares the common directory of the main repository,
    // so this path lies outside `wt`.
    EXPECT_EQ(side.value["commonDir"], rev_parse(wt, "--git-common-dir"));
    EXPECT_EQ(side.value["isLinkedWorktree"], true);

    // The record step stores the row in the background.
    std::optional<repo_index::RepoEntry> row;
    // Waiting for the row alone would not do: project_for_path has already made the path known, so
    // a row can exist before the open is recorded. The opened time and the upstream show that the
    // record step has run. `row` is captured by reference, so the last polled value is the one
    // checked afterwards.
    ASSERT_TRUE(fixtures::eventually([&] {
        row = row_of(b, repo.root());
        return row && row->last_opened_at.has_value() && row->summary.upstream.has_value();
    }));
    EXPECT_EQ(row->name, "work");
    EXPECT_EQ(row->summary.upstream->name, "origin/main");
    EXPECT_EQ(row->summary.ahead, 1u);
    EXPECT_EQ(row->summary.behind, 0u);
    EXPECT_EQ(row->summary.last_commit_subject, "local work");
    EXPECT_FALSE(row->missing);
    std::optional<repo_index::RepoEntry> side_row;
    // The lambda assigns and tests in one expression: the row must exist before its
    // `last_opened_at` is looked at, and the stored value remains for the checks below.
    ASSERT_TRUE(fixtures::eventually([&] { return (side_row = row_of(b, wt)) && side_row->last_opened_at; }));
    EXPECT_EQ(side_row->kind, repo_index::RepoKind::worktree);
    EXPECT_EQ(side_row->parent_path, repo.root().string());

    // A branch switched from outside shows in the next open.
    repo.git({"checkout", "-q", "--detach"});
    // Detaching keeps the same commit checked out, but HEAD no longer names a branch. The branch
    // is therefore null, and `detached` tells this state apart.
    auto again = b.call("open_repository", {{"path", repo.root().string()}, {"opId", "o3"}});
    EXPECT_EQ(again.value["currentBranch"], nullptr);
    EXPECT_EQ(again.value["detached"], true);
}

// Three ways to fail: a folder that exists but holds no repository, a repository without a work
// tree, and a call without its path argument.
TEST(RepoCommands, OpenRefusals) {
    fixtures::TempDir empty;
    fixtures::TestRepo bare(fixtures::TestRepo::Options{.bare = true});
    RepoBackend b;
    auto missing = b.call("open_repository", {{"path", empty.path().string()}, {"opId", "x"}});
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.value["code"], "repo.not_found");
    auto refused = b.call("open_repository", {{"path", bare.root().string()}, {"opId", "y"}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value["code"], "repo.invalid");
    EXPECT_EQ(refused.value["detail"], "bare repositories are not supported");
    auto no_path = b.call("open_repository", {{"opId", "z"}});
    EXPECT_FALSE(no_path.ok);
    // A malformed call is answered with a plain string, while a failure of the command itself is
    // an object with a `code`. Callers have to tell the two shapes apart.
    EXPECT_TRUE(no_path.value.is_string());
}

TEST(RepoCommands, StatusRowsAndOptions) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    repo.write("a.txt", "2\n");
    // The space in the name checks that a path comes back whole and unquoted.
    repo.write("b c.txt", "new\n");
    RepoBackend b;
    auto rows = b.call("status",
                       {{"repo", repo.root().string()},
                        {"options", {{"includeIgnored", false}, {"includeUntracked", true}, {"renames", true}}},
                        {"opId", "s1"}});
    ASSERT_TRUE(rows.ok) << rows.value.dump();
    // The comparison is on text, so the order of the keys and the explicit nulls are part of what
    // is expected, as is the order of the rows.
    EXPECT_EQ(
        rows.value.dump(),
        R"([{"path":"a.txt","oldPath":null,"staged":null,"unstaged":"modified","untracked":false,"ignored":false,"conflicted":false},)"
        R"({"path":"b c.txt","oldPath":null,"staged":null,"unstaged":null,"untracked":true,"ignored":false,"conflicted":false}])");
    // git that cannot start: the in-process status answers the same rows.
    b.state->git_program.set(repo.base() / "no-such-git");
    auto fallback = b.call("status",
                           {{"repo", repo.root().string()},
                            {"options", {{"includeIgnored", false}, {"includeUntracked", true}, {"renames", true}}},
                            {"opId", "s1b"}});
    ASSERT_TRUE(fallback.ok) << fallback.value.dump();
    EXPECT_EQ(fallback.value, rows.value);
    // Clears the program path set above, so that the calls below do not run with the missing git.
    b.state->git_program.set(std::nullopt);
    // Three bare booleans become a JSON array, since they are not key and value pairs, so the
    // options are also accepted by position. With all of them false, the untracked `b c.txt` drops
    // out and only `a.txt` is left, hence size 1.
    auto as_array = b.call("status",
                           {{"repo", repo.root().string()}, {"options", {false, false, false}}, {"opId", "s2"}});
    ASSERT_TRUE(as_array.ok);
    EXPECT_EQ(as_array.value.size(), 1u);
    auto missing_key = b.call(
        "status",
        {{"repo", repo.root().string()}, {"options", {{"includeIgnored", false}, {"renames", true}}}, {"opId", "s3"}});
    ASSERT_FALSE(missing_key.ok);
    // An object must name each option: a missing one is refused by name instead of falling back to
    // a default.
    EXPECT_EQ(missing_key.value, "invalid args `options` for command `status`: missing field `includeUntracked`");
    // The operation id is no longer registered once its call has been answered.
    EXPECT_FALSE(b.registered("s1"));
}

TEST(RepoCommands, StatusRowsWithRenameAndEscapes) {
    fixtures::TestRepo repo;
    repo.commit("base", "old name.txt", "same content\n");
    // `git mv` updates the index too, so the rename is staged and the unstaged side stays null.
    // The content is identical, which makes it an exact rename. Git's line-based output would
    // quote a name with a quote mark and a tab, while the answer must carry the real name.
    repo.git({"mv", "old name.txt", "new \"name\"\t.txt"});
    RepoBackend b;
    auto rows = b.call("status",
                       {{"repo", repo.root().string()},
                        {"options", {{"includeIgnored", false}, {"includeUntracked", true}, {"renames", true}}},
                        {"opId", "s1"}});
    ASSERT_TRUE(rows.ok) << rows.value.dump();
    // The backslashes sit in a raw string, so they are JSON escapes: parsing turns them into a
    // real quote mark and a real tab before the comparison.
    EXPECT_EQ(rows.value, Json::parse(R"([{"path":"new \"name\"\t.txt","oldPath":"old name.txt","staged":"renamed",)"
                                      R"("unstaged":null,"untracked":false,"ignored":false,"conflicted":false}])"));
}

TEST(RepoCommands, RefsWorktreesAndMergeBase) {
    fixtures::TestRepo repo;
    std::string base = repo.commit("base");
    // `other` stays at the first commit while main moves on, so the merge base of the two is that
    // first commit.
    repo.git({"branch", "other"});
    repo.commit("more");
    repo.add_worktree("side");
    RepoBackend b;
    auto refs = b.call("list_refs", {{"repo", repo.root().string()}, {"opId", "r1"}});
    ASSERT_TRUE(refs.ok) << refs.value.dump();
    ASSERT_EQ(refs.value.size(), 4u);  // main, other, side, HEAD
    // `worktree` is filled in because main is checked out in the main work tree. The branch has no
    // upstream, so ahead and behind are null, not 0.
    EXPECT_EQ(refs.value[0].dump(), Json({{"name", "main"},
                                          {"fullName", "refs/heads/main"},
                                          {"kind", "local-branch"},
                                          {"target", repo.rev("main")},
                                          {"isCurrent", true},
                                          {"upstream", nullptr},
                                          {"ahead", nullptr},
                                          {"behind", nullptr},
                                          {"worktree", repo.root().string()},
                                          {"message", nullptr},
                                          {"committedAt", 1704067200}})
                                        .dump());
    EXPECT_EQ(refs.value[3]["kind"], "head");

    auto worktrees = b.call("list_worktrees", {{"repo", repo.root().string()}, {"opId", "w1"}});
    ASSERT_TRUE(worktrees.ok);
    // The main work tree counts as an entry as well and comes first, so the added one is at index
    // 1.
    ASSERT_EQ(worktrees.value.size(), 2u);
    // The worktree was added after the second commit, so its new branch `side` has the same head
    // as main.
    EXPECT_EQ(worktrees.value[1].dump(), Json({{"path", (repo.base() / "side").string()},
                                               {"name", "side"},
                                               {"head", repo.rev("main")},
                                               {"branch", "side"},
                                               {"detached", false},
                                               {"isMain", false},
                                               {"locked", false},
                                               {"lockReason", nullptr},
                                               {"prunable", false},
                                               {"bare", false}})
                                             .dump());

    auto mb = b.call("merge_base", {{"repo", repo.root().string()}, {"a", "main"}, {"b", "other"}, {"opId", "m1"}});
    ASSERT_TRUE(mb.ok);
    EXPECT_EQ(mb.value, base);
    auto unknown = b.call("merge_base",
                          {{"repo", repo.root().string()}, {"a", "nope"}, {"b", "other"}, {"opId", "m2"}});
    ASSERT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value["code"], "refs.not_found");
    // libgit2 would read "main\0junk" as main.
    for (auto [key, a, b_] : {std::tuple{"a", std::string("main\0junk", 9), std::string("other")},
                              std::tuple{"b", std::string("main"), std::string("other\t")}}) {
        // The first string is built with an explicit length of 9 (4 + 1 + 4), because a plain
        // literal would end at the NUL. The second shows that a trailing tab is refused, not
        // trimmed. Each answer must name the argument at fault, `a` or `b`.
        auto cut = b.call("merge_base", {{"repo", repo.root().string()}, {"a", a}, {"b", b_}, {"opId", "m3"}});
        EXPECT_EQ(cut.value, app_test::invalid_argument(key, "a control character"));
    }
}

TEST(RepoCommands, CorruptHeadAnswersCorruptObject) {
    fixtures::TestRepo repo;
    std::string id = repo.commit("base", "a.txt", "1\n");
    // Git stores a loose object under a folder named by the first two hex digits of its id, with
    // the rest as the file name. Deleting that file leaves the branch pointing at a commit that
    // cannot be read.
    fs::remove(repo.root() / ".git/objects" / id.substr(0, 2) / id.substr(2));
    RepoBackend b;
    auto rows = b.call("status", {{"repo", repo.root().string()}, {"options", {false, false, false}}, {"opId", "c"}});
    ASSERT_FALSE(rows.ok);
    EXPECT_EQ(rows.value["code"], "repo.corrupt_object");
}

// A subfolder and the root must lead to the same project: the first call creates it, and the
// second finds it and gives an equal answer.
TEST(RepoCommands, ProjectForPathFindsOrCreatesTheProject) {
    fixtures::TestRepo repo;
    repo.commit("base");
    fs::create_directories(repo.root() / "sub");
    RepoBackend b;
    auto first = b.call("project_for_path", {{"path", (repo.root() / "sub").string()}, {"opId", "p1"}});
    ASSERT_TRUE(first.ok) << first.value.dump();
    EXPECT_EQ(first.value["repository"], repo.root().string());
    EXPECT_EQ(first.value["project"]["kind"], "list");
    EXPECT_EQ(first.value["project"]["members"][0]["path"], repo.root().string());
    auto second = b.call("project_for_path", {{"path", repo.root().string()}, {"opId", "p2"}});
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.value, first.value);
}

TEST(RepoCommands, ProjectForPathTakesOnlyAbsolutePathsAndRebuildsThem) {
    fixtures::TestRepo repo;
    repo.commit("base");
    fs::create_directories(repo.root() / "sub");
    RepoBackend b;
    // Run from inside the repository: a relative path must not be resolved against it.
    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole process, so it has to be put back before later
    // tests run. The checks in the loop use EXPECT for that reason: a failing ASSERT would return
    // before the restore.
    fs::current_path(repo.root());
    struct Case {
        std::string path;
        std::string detail;
    } cases[] = {{".", "not an absolute path"},
                 {"sub", "not an absolute path"},
                 {"", "not an absolute path"},
                 {repo.root().string() + "/sub\x01", "a control character"}};
    for (const auto& c : cases) {
        auto answer = b.call("project_for_path", {{"path", c.path}, {"opId", "p"}});
        EXPECT_EQ(answer.value, app_test::invalid_argument("path", c.detail)) << c.path;
    }
    fs::current_path(previous);
    auto count = app::with_database(*b.state, [](repo_index::Database& db) { return repo_index::repositories(db); });
    ASSERT_TRUE(count);
    // The refusals must come before any write, so the index still holds no repository after all
    // four calls.
    EXPECT_TRUE(count->empty()) << "nothing was written";

    // Doubled slashes, a `.` part and a trailing slash are cleaned up instead of refused; the path
    // then resolves to the root as `sub` would.
    auto rebuilt = b.call("project_for_path", {{"path", repo.root().string() + "//sub/./"}, {"opId", "p"}});
    ASSERT_TRUE(rebuilt.ok) << rebuilt.value.dump();
    EXPECT_EQ(rebuilt.value["repository"], repo.root().string());
}

TEST(RepoCommands, RefreshStoresKeepsDirtyAndMarksMissing) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    RepoBackend b;
    // Unknown to the index and to every project: answered, not stored.
    auto loose = b.call("refresh_repository", {{"path", repo.root().string()}, {"dirty", false}, {"opId", "f0"}});
    ASSERT_TRUE(loose.ok) << loose.value.dump();
    // A null `refreshedAt` tells the caller that the summary was worked out but not stored.
    EXPECT_EQ(loose.value["refreshedAt"], nullptr);
    EXPECT_FALSE(row_of(b, repo.root()).has_value());

    // From here on the path is known to the index, so the refreshes below are stored.
    ASSERT_TRUE(b.call("project_for_path", {{"path", repo.root().string()}, {"opId", "p"}}).ok);
    repo.write("a.txt", "2\n");
    auto measured = b.call("refresh_repository", {{"path", repo.root().string()}, {"dirty", true}, {"opId", "f1"}});
    ASSERT_TRUE(measured.ok) << measured.value.dump();
    EXPECT_EQ(measured.value["summary"]["dirty"], true);
    EXPECT_NE(measured.value["refreshedAt"], nullptr);
    // The work tree is clean again, but the next refresh passes `dirty` as false and so does not
    // measure it. The stored true therefore outlives the real change.
    repo.git({"checkout", "--", "a.txt"});
    auto cheap = b.call("refresh_repository", {{"path", repo.root().string()}, {"dirty", false}, {"opId", "f2"}});
    ASSERT_TRUE(cheap.ok);
    EXPECT_EQ(cheap.value["summary"]["dirty"], true);  // the last measured value stays

    fs::remove_all(repo.root());
    auto gone = b.call("refresh_repository", {{"path", repo.root().string()}, {"dirty", false}, {"opId", "f3"}});
    ASSERT_FALSE(gone.ok);
    EXPECT_EQ(gone.value["code"], "repo.not_found");
    // The row of a vanished repository is kept and flagged, not deleted.
    EXPECT_TRUE(row_of(b, repo.root())->missing);
}

// A repository of another owner is refused by libgit2 (safe.directory); that
// is no missing repository, so its row stays as it was.
TEST(RepoCommands, RefreshOfAnotherOwnersRepositoryAnswersAsOpenDoes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the repository to another user";
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    RepoBackend b;
    ASSERT_TRUE(b.call("project_for_path", {{"path", repo.root().string()}, {"opId", "p"}}).ok);
    // Gives the row a measured summary first, so that the comparison at the end has stored values
    // that could be lost.
    ASSERT_TRUE(b.call("refresh_repository", {{"path", repo.root().string()}, {"dirty", true}, {"opId", "f1"}}).ok);
    auto before = row_of(b, repo.root());
    ASSERT_TRUE(before.has_value());

    // This has to follow the two calls above, which need to open the repository. Only the work
    // tree folder and `.git` change owner; the files inside keep theirs.
    ASSERT_EQ(chown(repo.root().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((repo.root() / ".git").c_str(), 65534, 65534), 0);
    auto refreshed = b.call("refresh_repository", {{"path", repo.root().string()}, {"dirty", true}, {"opId", "f2"}});
    ASSERT_FALSE(refreshed.ok);
    EXPECT_EQ(refreshed.value["code"], "repo.invalid") << refreshed.value.dump();
    EXPECT_NE(refreshed.value["detail"].get<std::string>().find("safe.directory"), std::string::npos);
    auto opened = b.call("open_repository", {{"path", repo.root().string()}, {"opId", "o"}});
    // The whole error is compared, code and detail, so refresh and open have to report this
    // refusal in the same way.
    EXPECT_EQ(refreshed.value, opened.value);
    auto after = row_of(b, repo.root());
    ASSERT_TRUE(after.has_value());
    // Comparing the JSON forms covers all the fields that `to_json` writes at once, so a changed
    // summary or refresh time there would show up.
    EXPECT_EQ(repo_index::to_json(*after), repo_index::to_json(*before));
}

}  // namespace
