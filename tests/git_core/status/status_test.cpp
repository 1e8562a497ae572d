// Status rows against an independent reading of git's own porcelain v2 output.
#include "git_core/status/status.hpp"

#include "tests/fixtures/fixtures.hpp"
#include "platform/log_subscriber.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace {

using git_core::ChangeKind;
using git_core::status::StatusEntry;
using git_core::status::StatusOptions;
namespace fs = std::filesystem;

// The "." that porcelain v2 prints for an unchanged side falls to the default and gives no kind.
std::optional<ChangeKind> kind_of(char c) {
    switch (c) {
        case 'A': return ChangeKind::added;
        case 'M': return ChangeKind::modified;
        case 'D': return ChangeKind::deleted;
        case 'R': return ChangeKind::renamed;
        case 'C': return ChangeKind::copied;
        case 'T': return ChangeKind::type_changed;
        default: return std::nullopt;
    }
}

// The rows as the status command must answer them, read from git's output
// with a plain field count, then ordered and folded by path.
std::vector<StatusEntry> expected_rows(const fs::path& root, const StatusOptions& o) {
    // Asking for ignored files turns the untracked listing on as well, because git shows no
    // ignored files under --untracked-files=no. The "?" records this brings along are dropped
    // further down when the caller did not want them.
    std::vector<std::string> args{
        "status",
        "--porcelain=v2",
        "-z",
        o.include_untracked || o.include_ignored ? "--untracked-files=all" : "--untracked-files=no",
        o.include_ignored ? "--ignored=traditional" : "--ignored=no",
        o.renames ? "--renames" : "--no-renames"};
    std::string out = fixtures::git(root, args);
    std::vector<std::string> records;
    std::stringstream ss(out);
    // Splitting at NUL instead of at line ends keeps names whole whatever characters they hold.
    for (std::string r; std::getline(ss, r, '\0');)
        if (!r.empty()) records.push_back(r);
    std::vector<StatusEntry> rows;
    // An index is used because a rename takes two records, and the second must be skipped from
    // inside the body.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& r = records[i];
        std::istringstream fields(r);
        std::string kind, xy;
        fields >> kind >> xy;
        StatusEntry e;
        // Returns everything after the n-th space, so a path with blanks survives. For "1 .M N...
        // 100644 100644 100644 id id a file.txt" and n = 8 the eighth space is the one before "a",
        // and the answer is "a file.txt".
        auto path_after = [&](int n) {
            std::size_t at = 0;
            for (int k = 0; k < n; ++k) at = r.find(' ', at) + 1;
            return r.substr(at);
        };
        if (kind == "1" || kind == "2") {
            // Eight fields precede the path of an ordinary record: type, letters, submodule state,
            // three modes and two ids. A rename has the similarity score as a ninth.
            e.path = path_after(kind == "1" ? 8 : 9);
            e.staged = kind_of(xy[0]);
            e.unstaged = kind_of(xy[1]);
            // The old path is the next record; stepping i over it keeps the loop from reading it
            // as a row of its own.
            if (kind == "2") e.old_path = records[++i];
        } else if (kind == "u") {
            // An unmerged record has four modes and three ids, which with type, letters and
            // submodule state makes ten fields before the path.
            e.path = path_after(10);
            e.unstaged = ChangeKind::unmerged;
            e.conflicted = true;
        } else if (kind == "?") {
            if (!o.include_untracked) continue;
            e.path = r.substr(2);
            e.untracked = true;
        } else if (kind == "!") {
            e.path = r.substr(2);
            e.ignored = true;
        } else {
            continue;
        }
        rows.push_back(e);
    }
    // Rows of one path must end up next to each other for the fold below, with the tracked row
    // first so that it becomes the base of the merged one.
    std::stable_sort(rows.begin(), rows.end(), [](const StatusEntry& a, const StatusEntry& b) {
        return a.path != b.path ? a.path < b.path : (!a.untracked && b.untracked);
    });
    std::vector<StatusEntry> merged;
    for (auto& e : rows) {
        // Folds a row into the one before it when the paths match: flags are joined, and a kind is
        // taken over only where the first row has none. "1 D. ... gone.txt" followed by "?
        // gone.txt" becomes one row with a staged delete and untracked set.
        if (!merged.empty() && merged.back().path == e.path) {
            merged.back().untracked |= e.untracked;
            merged.back().ignored |= e.ignored;
            merged.back().conflicted |= e.conflicted;
            if (!merged.back().staged) merged.back().staged = e.staged;
            if (!merged.back().unstaged) merged.back().unstaged = e.unstaged;
            continue;
        }
        merged.push_back(e);
    }
    return merged;
}

// One line per row, every field, so a mismatch shows which row differs.
std::string show(const std::vector<StatusEntry>& rows) {
    // An absent kind prints as "-", the same mark that a row without an old path gets.
    auto kind = [](std::optional<git_core::ChangeKind> k) { return k ? git_core::change_kind_name(*k) : "-"; };
    std::string out;
    for (const auto& r : rows)
        out += fmt::format("{} <- {} staged {} unstaged {} untracked {} ignored {} conflicted {}\n", r.path,
                           r.old_path.value_or("-"), kind(r.staged), kind(r.unstaged), r.untracked, r.ignored,
                           r.conflicted);
    return out;
}

// Four of the eight combinations, chosen so that for any two of the options all four on/off pairs
// occur. Changing one line breaks that coverage.
const StatusOptions kAllOptions[] = {
    {.include_ignored = false, .include_untracked = false, .renames = false},
    {.include_ignored = false, .include_untracked = true, .renames = true},
    {.include_ignored = true, .include_untracked = false, .renames = true},
    {.include_ignored = true, .include_untracked = true, .renames = false},
};

// One repository state. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores and must be unique in the table.
struct Fixture {
    std::string name;
    // Builds the repository; answers the folder whose status is read.
    std::function<fs::path(const fixtures::TestRepo&)> build;
    bool libgit2_agrees = true;  // the fallback gives the same rows
};

fs::path in_root(const fixtures::TestRepo& r) { return r.root(); }

// Answers a new table on each call, so a caller may move entries out of its own copy.
std::vector<Fixture> fixture_table() {
    return {
        {"spaces_and_non_ascii",
         [](const fixtures::TestRepo& r) {
             r.commit("base", "a file.txt", "1\n");
             // The name holds "é" as two UTF-8 bytes. The file is tracked and changed later, so a
             // row with a non-ASCII path is compared as well.
             r.write("caf\xc3\xa9.txt", "x\n");
             r.git({"add", "caf\xc3\xa9.txt"});
             r.commit("two");
             r.write("a file.txt", "2\n");
             r.write("caf\xc3\xa9.txt", "y\n");
             // B.txt and a.txt sit in an untracked folder, where --untracked-files=all lists files
             // one by one; byte order puts the capital first.
             r.write("new dir/B.txt", "n\n");
             r.write("new dir/a.txt", "n\n");
             return in_root(r);
         }},
        {"staged_rename",
         [](const fixtures::TestRepo& r) {
             r.commit("base", "old.txt", "some longer content\nthat stays the same\n");
             // The content is untouched, so git pairs the two names as an exact rename when
             // renames are on and reports an add and a delete when they are off.
             r.git({"mv", "old.txt", "new.txt"});
             return in_root(r);
         },
         false},  // without rename detection libgit2 pairs nothing either way; compared separately
        {"both_modified_conflict",
         [](const fixtures::TestRepo& r) {
             r.commit("base", "c.txt", "base\n");
             r.git({"checkout", "-q", "-b", "other"});
             r.commit("theirs", "c.txt", "theirs\n");
             r.git({"checkout", "-q", "main"});
             r.commit("ours", "c.txt", "ours\n");
             // The merge is meant to stop on the conflict, which makes git exit non-zero, so its
             // result is not checked.
             fixtures::git_result(r.root(), {"merge", "-q", "other"});
             return in_root(r);
         }},
        {"staged_delete_with_untracked_twin",
         [](const fixtures::TestRepo& r) {
             r.commit("base", "gone.txt", "1\n");
             // --cached takes the file out of the index only. It stays on disk, and git then
             // reports the same path twice: deleted in the index and untracked in the work tree.
             r.git({"rm", "-q", "--cached", "gone.txt"});
             return in_root(r);
         },
         false},  // libgit2 keeps `untracked` only when untracked files are asked for
        {"ignored_file",
         [](const fixtures::TestRepo& r) {
             r.commit("base", ".gitignore", "*.log\n");
             r.write("debug.log", "x\n");
             r.write("keep.txt", "x\n");
             return in_root(r);
         }},
        {"intent_to_add",
         [](const fixtures::TestRepo& r) {
             r.commit("base", "a.txt", "1\n");
             r.write("later.txt", "x\n");
             // -N puts the path in the index without its content, so git shows the file as added
             // on the unstaged side.
             r.git({"add", "-N", "later.txt"});
             return in_root(r);
         }},
        {"skip_worktree",
         [](const fixtures::TestRepo& r) {
             r.commit("base", "s.txt", "1\n");
             r.write("t.txt", "1\n");
             r.commit("two");
             // With this bit set git does not look at the work file, so deleting s.txt must give
             // no row. The change to t.txt shows that the listing still works.
             r.git({"update-index", "--skip-worktree", "s.txt"});
             fs::remove(r.root() / "s.txt");
             r.write("t.txt", "2\n");
             return in_root(r);
         }},
        {"unborn_branch",
         [](const fixtures::TestRepo& r) {
             // There is no commit here, so the staged file has to be compared with an empty tree
             // and comes out as added.
             r.write("first.txt", "x\n");
             r.write("staged.txt", "x\n");
             r.git({"add", "staged.txt"});
             return in_root(r);
         }},
        {"detached_head",
         [](const fixtures::TestRepo& r) {
             r.commit("base", "d.txt", "1\n");
             r.commit("two", "d.txt", "2\n");
             // HEAD then names a commit and no branch, and the change is measured against the
             // first commit's "1".
             r.git({"checkout", "-q", "--detach", "HEAD~1"});
             r.write("d.txt", "3\n");
             return in_root(r);
         }},
        {"submodule",
         [](const fixtures::TestRepo& r) {
             fixtures::TestRepo sub;
             sub.commit("sub base", "s.txt", "1\n");
             r.commit("base", "a.txt", "1\n");
             // Git refuses to clone a submodule over the file protocol by default, so this one
             // command allows it.
             r.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.root().string(), "mod"});
             r.commit("with submodule");
             // Changed only after the submodule was committed, so the outer repository has a clean
             // index and sees nothing but a dirty work tree under mod.
             fixtures::write_file(r.root() / "mod" / "s.txt", "changed\n");
             return in_root(r);
         },
         false},  // libgit2 reports a submodule's dirty work tree differently
        {"linked_worktree",
         [](const fixtures::TestRepo& r) {
             r.commit("base", "w.txt", "1\n");
             // Both edits are made in the worktree, and its folder is the one answered. Status
             // read from the main folder would miss them.
             fs::path wt = r.add_worktree("side");
             fixtures::write_file(wt / "w.txt", "2\n");
             fixtures::write_file(wt / "extra.txt", "2\n");
             return wt;
         }},
    };
}

class StatusTest : public ::testing::TestWithParam<Fixture> {};

// Each fixture is built once and then read under all four option sets, through one repository
// handle. The expected rows come from a separate run of git in the same folder.
TEST_P(StatusTest, RowsEqualGitsOwnPorcelain) {
    fixtures::TestRepo repo;
    fs::path folder = GetParam().build(repo);
    auto handle = git_core::open_repository(folder);
    ASSERT_TRUE(handle.has_value()) << handle.error().message();
    git_core::cli::GitProgram git;
    git_core::cli::ReadCancelFlag cancel{false};
    for (const auto& options : kAllOptions) {
        auto rows = git_core::status::list(git, **handle, options, cancel);
        ASSERT_TRUE(rows.has_value()) << rows.error().message();
        // Both sides are compared as text, so a failure prints the full rows.
        EXPECT_EQ(show(*rows), show(expected_rows(folder, options)))
            << "untracked=" << options.include_untracked << " ignored=" << options.include_ignored;
    }
}

// The fixtures on which the in-process status has no documented difference.
class StatusFallbackTest : public StatusTest {};

// Points the program at a path that does not exist, so list cannot start git and has to answer
// through libgit2. The expected rows still come from the real git, which the fixtures run on their
// own.
TEST_P(StatusFallbackTest, Libgit2GivesTheSameRows) {
    fixtures::TestRepo repo;
    fs::path folder = GetParam().build(repo);
    auto handle = git_core::open_repository(folder);
    ASSERT_TRUE(handle.has_value());
    git_core::cli::GitProgram missing;
    missing.set(repo.base() / "no-such-git");
    git_core::cli::ReadCancelFlag cancel{false};
    for (const auto& options : kAllOptions) {
        auto rows = git_core::status::list(missing, **handle, options, cancel);
        ASSERT_TRUE(rows.has_value()) << rows.error().message();
        EXPECT_EQ(show(*rows), show(expected_rows(folder, options)))
            << "untracked=" << options.include_untracked << " ignored=" << options.include_ignored;
    }
}

// Leaves out the states marked as differing, which StatusTest still runs against git itself. Two
// of them have their own StatusFallback tests below.
std::vector<Fixture> agreeing_fixtures() {
    std::vector<Fixture> out;
    for (auto& f : fixture_table())
        if (f.libgit2_agrees) out.push_back(std::move(f));
    return out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StatusTest, ::testing::ValuesIn(fixture_table()),
                         [](const auto& info) { return info.param.name; });
// Runs only the inherited class's own test: a TEST_P belongs to the suite it names, so
// StatusTest's case is not repeated here.
INSTANTIATE_TEST_SUITE_P(Fixtures, StatusFallbackTest, ::testing::ValuesIn(agreeing_fixtures()),
                         [](const auto& info) { return info.param.name; });

TEST(StatusFallback, RenamesPairOnlyBetweenHeadAndIndex) {
    fixtures::TestRepo repo;
    repo.commit("base", "old.txt", "some longer content\nthat stays the same\n");
    repo.git({"mv", "old.txt", "new.txt"});
    auto handle = git_core::open_repository(repo.root());
    ASSERT_TRUE(handle.has_value());
    git_core::cli::ReadCancelFlag cancel{false};
    // Calls the libgit2 path directly, so no missing program is needed to reach it.
    auto renamed = git_core::status::list_libgit2(**handle, {.renames = true}, cancel);
    ASSERT_TRUE(renamed.has_value());
    // One row stands for both names, with the new one as its path.
    ASSERT_EQ(renamed->size(), 1u);
    EXPECT_EQ((*renamed)[0].staged, ChangeKind::renamed);
    EXPECT_EQ((*renamed)[0].old_path, "old.txt");
    auto plain = git_core::status::list_libgit2(**handle, {.renames = false}, cancel);
    ASSERT_TRUE(plain.has_value());
    // Without pairing the move is two rows in path order: new.txt added, then old.txt deleted.
    ASSERT_EQ(plain->size(), 2u);
    EXPECT_EQ((*plain)[0].path, "new.txt");
    EXPECT_EQ((*plain)[0].staged, ChangeKind::added);
    EXPECT_EQ((*plain)[1].staged, ChangeKind::deleted);
}

// The file leaves the index but stays on disk, so one path has two states. The staged delete is
// reported either way; the untracked flag joins it only when untracked files were asked for, even
// if ignored ones were.
TEST(StatusFallback, StagedDeleteKeepsUntrackedOnlyWhenAsked) {
    fixtures::TestRepo repo;
    repo.commit("base", "gone.txt", "1\n");
    repo.git({"rm", "-q", "--cached", "gone.txt"});
    auto handle = git_core::open_repository(repo.root());
    git_core::cli::ReadCancelFlag cancel{false};
    auto ignored_only = git_core::status::list_libgit2(**handle, {.include_ignored = true}, cancel);
    ASSERT_TRUE(ignored_only.has_value());
    ASSERT_EQ(ignored_only->size(), 1u);
    EXPECT_EQ((*ignored_only)[0].staged, ChangeKind::deleted);
    EXPECT_FALSE((*ignored_only)[0].untracked);
    auto with_untracked = git_core::status::list_libgit2(**handle, {.include_untracked = true}, cancel);
    ASSERT_EQ(with_untracked->size(), 1u);
    EXPECT_TRUE((*with_untracked)[0].untracked);
}

// The flag is set from the start, yet it is looked at per entry. A clean tree thus succeeds with
// no rows, and one changed file is enough to turn the same call into Cancelled.
TEST(StatusFallback, CancelledBeforeTheFirstEntry) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    auto handle = git_core::open_repository(repo.root());
    git_core::cli::ReadCancelFlag cancel{true};
    auto clean = git_core::status::list_libgit2(**handle, {}, cancel);
    ASSERT_TRUE(clean.has_value());  // no entry, so the flag is never read
    EXPECT_TRUE(clean->empty());
    repo.write("a.txt", "2\n");
    auto dirty = git_core::status::list_libgit2(**handle, {}, cancel);
    ASSERT_FALSE(dirty.has_value());
    EXPECT_TRUE(dirty.error().is<git_core::Cancelled>());
}

// The fallback's warning is logged once per process, however often it runs.
TEST(StatusFallback, WarnsOnce) {
    fixtures::TempDir logs;
    // Lets through only this one target from warning level up, so other messages do not reach the
    // file.
    auto filter = platform::log::parse_filter("git_core::git2_engine::status=warn");
    auto handle = platform::log::install(std::move(*filter));
    // Installing fails when the process has a subscriber already; the log could then not be
    // captured, so the test is skipped.
    if (!handle) GTEST_SKIP() << "a log subscriber is installed already";
    fs::path file = logs / "log.txt";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_TRUE(handle->attach_file(fd));
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    repo.write("a.txt", "2\n");
    auto opened = git_core::open_repository(repo.root());
    git_core::cli::GitProgram missing;
    missing.set(repo.base() / "no-such-git");
    git_core::cli::ReadCancelFlag cancel{false};
    // Both runs must still answer the changed file; only the warning is held back the second time.
    // The count below expects the first of these runs to be the first fallback of the process.
    for (int i = 0; i < 2; ++i) {
        auto rows = git_core::status::list(missing, **opened, {}, cancel);
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(rows->size(), 1u);
    }
    handle->attach_file(-1);
    std::string text = fixtures::read_file(file);
    std::size_t count = 0;
    // Moving one past the start of each hit makes the next search find the following one, until
    // npos ends the loop.
    for (std::size_t at = 0; (at = text.find("falls back to libgit2", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 1u) << text;
}

// Unlike the direct libgit2 call, list reports Cancelled here even though the tree is clean and
// has no entry to stop at.
TEST(StatusRun, CancelledBeforeGitStarts) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    auto handle = git_core::open_repository(repo.root());
    git_core::cli::GitProgram git;
    git_core::cli::ReadCancelFlag cancel{true};
    auto rows = git_core::status::list(git, **handle, {}, cancel);
    ASSERT_FALSE(rows.has_value());
    EXPECT_TRUE(rows.error().is<git_core::Cancelled>());
}

// A git that starts and then fails is an error for the caller. Only a git that cannot be started
// leads to libgit2, so a real failure is not covered up by rows from elsewhere.
TEST(StatusRun, GitFailureIsNoFallback) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    auto handle = git_core::open_repository(repo.root());
    fs::path fake = repo.base() / "fake-git";
    // Stands in for git: writes to standard error and exits with 128, whatever the arguments.
    fixtures::write_script(fake, "echo 'fatal: nope' >&2\nexit 128\n");
    git_core::cli::GitProgram git;
    git.set(fake);
    git_core::cli::ReadCancelFlag cancel{false};
    auto rows = git_core::status::list(git, **handle, {}, cancel);
    ASSERT_FALSE(rows.has_value());
    const auto* failed = rows.error().as<git_core::GitFailed>();
    ASSERT_NE(failed, nullptr);
    // Standard error is passed on as it was written, with its line end.
    EXPECT_EQ(failed->message, "fatal: nope\n");
    // Only the two ends are compared, since the path between them lies in a temporary folder. The
    // second end also shows the default options: untracked, ignored and renames all off.
    EXPECT_TRUE(failed->command.starts_with("--no-optional-locks --git-dir="));
    EXPECT_TRUE(failed->command.ends_with("status --porcelain=v2 -z --untracked-files=no --ignored=no --no-renames"));
}

TEST(StatusRun, MissingHeadCommitIsCorrupt) {
    fixtures::TestRepo repo;
    std::string id = repo.commit("base", "a.txt", "1\n");
    // A loose object lies in a folder named by the first two digits of its id, under a file named
    // by the rest. Removing it leaves main pointing at a commit that is not there.
    fs::remove(repo.root() / ".git" / "objects" / id.substr(0, 2) / id.substr(2));
    auto handle = git_core::open_repository(repo.root());
    // Opening must still work, so that the damage is found by the status call and not before it.
    ASSERT_TRUE(handle.has_value());
    git_core::cli::GitProgram git;
    git_core::cli::ReadCancelFlag cancel{false};
    auto rows = git_core::status::list(git, **handle, {}, cancel);
    ASSERT_FALSE(rows.has_value());
    EXPECT_TRUE(rows.error().is<git_core::CorruptObject>()) << rows.error().message();
}

}  // namespace
