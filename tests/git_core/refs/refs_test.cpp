// The reference listing against git for-each-ref, rev-list and stash list.
#include "git_core/refs/refs.hpp"

#include "tests/fixtures/fixtures.hpp"
#include "tests/fixtures/history.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace {

using git_core::refs::Ref;
using git_core::refs::RefKind;
namespace fs = std::filesystem;

// Empty parts in the middle are kept, so fields stay in their places, but a separator at the very
// end adds no empty part. A record whose last field is empty therefore comes out one field
// shorter.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string part; std::getline(ss, part, sep);) out.push_back(part);
    return out;
}

// An empty field means that git has no value. Other text must start with a number, or `stoll`
// throws.
std::optional<std::int64_t> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return std::stoll(s);
}

std::string trim_end(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

// What git says of every branch, remote-tracking branch and tag, by full name.
struct GitRef {
    // `target` is the object after peeling, `message` is set for annotated tags only, and
    // `upstream` is a full reference name.
    std::string target;
    std::optional<std::int64_t> committed_at;
    std::optional<std::string> message;
    std::string upstream;
    std::string worktree;
};
std::map<std::string, GitRef> for_each_ref(const fixtures::TestRepo& repo) {
    // Fields end in a NUL and records in byte 1, because the contents of a tag or commit may hold
    // newlines.
    std::string fmt =
        "%(refname)%00%(objecttype)%00%(objectname)%00%(*objectname)%00%(*objecttype)%00%(committerdate:unix)%00"
        "%(*committerdate:unix)%00%(upstream)%00%(worktreepath)%00%(contents)%01";
    std::map<std::string, GitRef> out;
    for (const auto& record :
         split(repo.git({"for-each-ref", "--format=" + fmt, "refs/heads", "refs/remotes", "refs/tags"}), '\1')) {
        auto f = split(record, '\0');
        // What follows the last byte 1 is just a newline. It splits into one field and is passed
        // over.
        if (f.size() < 9) continue;
        std::string name = f[0];
        // git ends each record with a newline after our byte 1, so the newline lands at the front
        // of the next name.
        if (!name.empty() && name[0] == '\n') name.erase(0, 1);
        if (name == "refs/remotes/origin/HEAD") continue;  // symbolic: no row
        GitRef r;
        bool tag = f[1] == "tag";
        r.target = f[2];
        std::string type = f[1];
        if (tag) {  // for-each-ref peels one level; a tag of a tag is followed to its end
            r.target = trim_end(repo.git({"rev-parse", name + "^{}"}));
            type = trim_end(repo.git({"cat-file", "-t", r.target}));
        }
        // The date is that of the peeled commit. A tag on a tree has no commit and keeps none.
        if (type == "commit") r.committed_at = number(trim_end(repo.git({"log", "-1", "--format=%ct", r.target})));
        // Field 9 is missing when the contents are empty, hence the size check. For a branch or a
        // lightweight tag the contents are the commit's message and not the reference's own, so
        // they are left out.
        if (tag && f.size() > 9 && !trim_end(f[9]).empty()) r.message = trim_end(f[9]);
        r.upstream = f[7];
        r.worktree = f[8];
        out[name] = r;
    }
    return out;
}

// With three dots git counts both sides: left is what only the branch has (ahead), right what only
// its upstream has (behind). An output of "2", a tab and "1" gives {2, 1}. The branch must have an
// upstream that resolves.
std::pair<std::uint32_t, std::uint32_t> rev_list_counts(const fixtures::TestRepo& repo, const std::string& branch) {
    auto f = split(trim_end(repo.git({"rev-list", "--left-right", "--count", branch + "..." + branch + "@{u}"})), '\t');
    return {static_cast<std::uint32_t>(std::stoul(f[0])), static_cast<std::uint32_t>(std::stoul(f[1]))};
}

std::vector<Ref> listed(const fixtures::TestRepo& repo) {
    auto handle = git_core::open_repository(repo.root());
    EXPECT_TRUE(handle.has_value());
    // The flag stays false, so the listing runs to its end.
    git_core::cli::ReadCancelFlag cancel{false};
    auto rows = git_core::refs::list(**handle, cancel);
    EXPECT_TRUE(rows.has_value()) << rows.error().message();
    // A failed listing is reported above and then read as empty, so the caller's checks can still
    // run.
    return rows.value_or(std::vector<Ref>{});
}

// Every listed branch and tag equals git's; every git ref is listed.
void expect_same_as_git(const fixtures::TestRepo& repo, const std::vector<Ref>& rows) {
    auto git_refs = for_each_ref(repo);
    std::size_t compared = 0;
    for (const auto& row : rows) {
        // `for_each_ref` asks for branches, remotes and tags, so stashes and HEAD have nothing to
        // be compared with.
        if (row.kind == RefKind::stash || row.kind == RefKind::head) continue;
        ++compared;
        auto it = git_refs.find(row.full_name);
        ASSERT_NE(it, git_refs.end()) << row.full_name;
        const GitRef& g = it->second;
        EXPECT_EQ(row.target, g.target) << row.full_name;
        EXPECT_EQ(row.committed_at, g.committed_at) << row.full_name;
        EXPECT_EQ(row.message, g.message) << row.full_name;
        // Worktree and upstream are compared for local branches only.
        if (row.kind == RefKind::local_branch) {
            EXPECT_EQ(row.worktree.value_or(""), g.worktree) << row.full_name;
            if (g.upstream.empty()) {
                EXPECT_FALSE(row.upstream.has_value()) << row.full_name;
            } else {
                // git reports the upstream's full name and the row holds the short one.
                EXPECT_EQ(row.upstream, git_core::refs::upstream_short_name(g.upstream)) << row.full_name;
                // An upstream can be configured without its reference existing. `rev-list` would
                // fail on it, and the row must leave the count empty instead of claiming zero.
                if (fixtures::git_result(repo.root(), {"rev-parse", "--verify", "-q", g.upstream}).code != 0) {
                    EXPECT_FALSE(row.ahead.has_value()) << row.full_name;  // upstream never fetched
                    continue;
                }
                auto [ahead, behind] = rev_list_counts(repo, row.name);
                EXPECT_EQ(row.ahead, ahead) << row.full_name;
                EXPECT_EQ(row.behind, behind) << row.full_name;
            }
        }
    }
    // Each compared row was found in git's list, so equal counts mean that no reference of git's
    // was left out.
    EXPECT_EQ(compared, git_refs.size());
}

TEST(Refs, FreshRepositoryHasNoRows) {
    fixtures::TestRepo repo;
    EXPECT_TRUE(listed(repo).empty());
}

TEST(Refs, BranchesRemotesTagsStashesAndHead) {
    // This repository acts as the remote, fetched by its path.
    fixtures::TestRepo remote;
    remote.commit("r1", "r.txt", "1\n");
    remote.commit("r2", "r.txt", "2\n");

    fixtures::TestRepo repo;
    repo.git({"remote", "add", "origin", remote.root().string()});
    repo.git({"fetch", "-q", "origin"});
    // Creates the symbolic refs/remotes/origin/HEAD, which must not become a row.
    repo.git({"remote", "set-head", "origin", "main"});
    repo.git({"checkout", "-q", "-b", "main", "--track", "origin/main"});
    repo.commit("local ahead", "l.txt", "1\n");
    // The capital letter tests the order: names go by byte, so "B" comes before "a".
    repo.git({"branch", "B", "origin/main~1"});
    repo.git({"branch", "a"});
    repo.git({"branch", "--track", "follows-local", "a"});
    repo.git({"branch", "gone-upstream"});
    // Written straight into the config, since `git branch --track` would refuse an upstream that
    // does not exist.
    repo.git({"config", "branch.gone-upstream.remote", "origin"});
    repo.git({"config", "branch.gone-upstream.merge", "refs/heads/never-fetched"});
    repo.git({"tag", "-a", "v1", "-m", "release one\n\n", "HEAD~1"});
    // A tag that points at a tag; its row has to show the commit at the end of the chain.
    repo.git({"tag", "-a", "v1-again", "-m", "tag of a tag", "v1"});
    repo.git({"tag", "light"});
    // A tag on a tree, so a row without a commit date.
    repo.git({"tag", "tree-tag", "HEAD^{tree}"});
    repo.add_worktree("side");
    // Notes live outside branches, remotes and tags, so this reference must not be listed.
    repo.git({"update-ref", "refs/notes/commits", "HEAD"});
    // Each stash needs a change of its own, or git would find nothing to save. The last one pushed
    // becomes stash@{0}.
    for (int i = 0; i < 3; ++i) {
        repo.write("l.txt", "stash " + std::to_string(i) + "\n");
        repo.git({"stash", "push", "-q", "-m", "stash number " + std::to_string(i)});
    }

    auto rows = listed(repo);
    expect_same_as_git(repo, rows);

    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.name);
    // The order is part of the contract: local branches, remote branches, tags, stashes, and HEAD
    // last.
    std::vector<std::string> expected{"B",        "a",           "follows-local", "gone-upstream", "main",
                                      "side",     "origin/main", "light",         "tree-tag",      "v1",
                                      "v1-again", "stash@{0}",   "stash@{1}",     "stash@{2}",     "HEAD"};
    EXPECT_EQ(names, expected);

    auto by_name = [&](const std::string& n) {
        for (const auto& r : rows)
            if (r.name == n) return r;
        // A missing name gives a default row, and the comparison that follows works on that.
        return Ref{};
    };
    EXPECT_TRUE(by_name("main").is_current);
    EXPECT_FALSE(by_name("a").is_current);
    // A local upstream is shown by its branch name alone, a remote one with its remote in front.
    EXPECT_EQ(by_name("follows-local").upstream, "a");
    EXPECT_EQ(by_name("gone-upstream").upstream, "origin/never-fetched");
    EXPECT_FALSE(by_name("gone-upstream").ahead.has_value());
    EXPECT_EQ(by_name("side").worktree, (repo.base() / "side").string());
    EXPECT_EQ(by_name("v1-again").target, repo.rev("HEAD~1"));
    EXPECT_EQ(by_name("v1").message, "release one");
    EXPECT_FALSE(by_name("tree-tag").committed_at.has_value());

    // Stashes are entries in the log of a single reference, so git's stash list and not
    // `for-each-ref` is the measure here.
    auto stashes = split(repo.git({"stash", "list", "--format=%H%x00%gs"}), '\n');
    ASSERT_EQ(stashes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        auto f = split(stashes[i], '\0');
        // Six local branches, one remote branch and four tags come first, so the stashes start at
        // row 11.
        const Ref& row = rows[11 + i];
        EXPECT_EQ(row.full_name, "refs/stash");
        EXPECT_EQ(row.target, f[0]);
        EXPECT_EQ(row.message, f[1]);
    }
    const Ref& head = rows.back();
    EXPECT_EQ(head.kind, RefKind::head);
    EXPECT_TRUE(head.is_current);
    EXPECT_EQ(head.target, repo.rev("HEAD"));

    // The same answer with HEAD's branch, the worktree's branch and the
    // upstreams only in packed-refs, and with one loose branch over its line.
    repo.git({"pack-refs", "--all"});
    // The loose file now differs from the line for "side" in packed-refs, and the loose one has to
    // win.
    repo.git({"update-ref", "refs/heads/side", "HEAD~1"});
    auto packed = listed(repo);
    expect_same_as_git(repo, packed);
    EXPECT_EQ(packed.size(), rows.size());
    EXPECT_EQ(packed.back().target, repo.rev("HEAD"));
}

TEST(Refs, DetachedHeadMakesNoBranchCurrent) {
    fixtures::TestRepo repo;
    repo.commit("one");
    repo.commit("two");
    repo.git({"checkout", "-q", "--detach", "HEAD~1"});
    auto rows = listed(repo);
    // The rows are main and HEAD. The HEAD row is current even when detached, while the branch is
    // not.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].is_current);
    EXPECT_TRUE(rows[1].is_current);
    EXPECT_EQ(rows[1].target, repo.rev("HEAD"));
}

TEST(Refs, BrokenBranchIsPassedOver) {
    fixtures::TestRepo repo;
    repo.commit("one", "a.txt", "1\n");
    // Well-formed hex that names no object in this repository. The listing has to succeed and
    // leave out just this branch.
    fixtures::write_file(repo.root() / ".git/refs/heads/broken", "1234567890123456789012345678901234567890\n");
    auto rows = listed(repo);
    for (const auto& r : rows) EXPECT_NE(r.name, "broken");
    EXPECT_EQ(rows.size(), 2u);  // main and HEAD
}

// Ahead/behind with 15 branches (counted inline) and 20 (counted on threads).
class RefsTracking : public ::testing::TestWithParam<int> {};

TEST_P(RefsTracking, CountsEqualRevList) {
    fixtures::TestRepo repo;
    repo.commit("c0", "f.txt", "0\n");
    repo.commit("c1", "f.txt", "1\n");
    repo.commit("c2", "f.txt", "2\n");
    std::string tree = repo.rev("HEAD^{tree}");
    // Branch k starts k % 3 commits behind main and gets k % 4 commits of its own. For k = 7 that
    // is main~1 with three more: ahead 3, behind 1. The pairs repeat after 12, so both sizes cover
    // every combination.
    for (int k = 0; k < GetParam(); ++k) {
        std::string name = "b" + std::to_string(k);
        std::string start = "main~" + std::to_string(k % 3);
        repo.git({"branch", "-q", "--track", name, "main"});
        std::string tip = repo.rev(start);
        for (int extra = 0; extra < k % 4; ++extra)
            tip = split(repo.git({"commit-tree", tree, "-p", tip, "-m", name + std::to_string(extra)}), '\n')[0];
        // Moves the branch to its new tip without a checkout; the tracking set up above stays.
        repo.git({"update-ref", "refs/heads/" + name, tip});
    }
    expect_same_as_git(repo, listed(repo));
}

INSTANTIATE_TEST_SUITE_P(Branches, RefsTracking, ::testing::Values(15, 20));

// Twenty branches (counted on threads, several to a walker) tracking others
// on a history whose dates often go backwards, with and without a
// commit-graph file, against git's counts with one.
TEST(Refs, TrackingCountsOnSkewedHistory) {
    constexpr std::uint32_t kCommits = 300, kBranches = 20;
    fixtures::TestRepo repo;
    fixtures::import_history(repo, fixtures::skewed_history(20261215, kCommits));
    // A fixed seed, and the standard fixes the generator's sequence, so each run picks the same
    // commits.
    std::mt19937 random(11);
    for (std::uint32_t k = 0; k < kBranches; ++k) {
        const std::string name = "t" + std::to_string(k), upstream = "u" + std::to_string(k);
        repo.git({"branch", "-q", name, "c" + std::to_string(random() % kCommits)});
        repo.git({"branch", "-q", upstream, "c" + std::to_string(random() % kCommits)});
        // A remote of "." means this same repository, so the upstream is a local branch.
        repo.git({"config", "branch." + name + ".remote", "."});
        repo.git({"config", "branch." + name + ".merge", "refs/heads/" + upstream});
    }
    repo.git({"commit-graph", "write", "--reachable"});
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> expected;
    // git's counts are taken once, while the graph file exists, and serve both rounds.
    for (std::uint32_t k = 0; k < kBranches; ++k)
        expected["t" + std::to_string(k)] = rev_list_counts(repo, "t" + std::to_string(k));
    for (bool with_graph : {true, false}) {
        SCOPED_TRACE(with_graph ? "with a commit-graph" : "without a commit-graph");
        // The file is not written again, so the round that needs it has to come first.
        if (!with_graph) fs::remove(repo.root() / ".git" / "objects" / "info" / "commit-graph");
        std::size_t seen = 0;
        for (const auto& row : listed(repo)) {
            auto it = expected.find(row.name);
            // The listing also holds the upstream branches and whatever else the history brought
            // in; those have no expected counts.
            if (row.kind != RefKind::local_branch || it == expected.end()) continue;
            ++seen;
            EXPECT_EQ(row.ahead, it->second.first) << row.name;
            EXPECT_EQ(row.behind, it->second.second) << row.name;
        }
        // Without this a listing that dropped some branches would pass, as the loop checks only
        // the rows it meets.
        EXPECT_EQ(seen, kBranches);
    }
}

TEST(Refs, CancelledListingAnswersNoRows) {
    fixtures::TestRepo repo;
    repo.commit("one");
    auto handle = git_core::open_repository(repo.root());
    // Set before the call, so the listing is cancelled from the start. The answer must be the
    // `Cancelled` error and not an empty list, which would look like a repository without
    // references.
    git_core::cli::ReadCancelFlag cancel{true};
    auto rows = git_core::refs::list(**handle, cancel);
    ASSERT_FALSE(rows.has_value());
    EXPECT_TRUE(rows.error().is<git_core::Cancelled>());
}

TEST(Refs, MergeBase) {
    fixtures::TestRepo repo;
    std::string base = repo.commit("base");
    repo.git({"checkout", "-q", "-b", "other"});
    repo.commit("other");
    repo.git({"checkout", "-q", "main"});
    repo.commit("mine");
    // An orphan branch starts without a parent, so its commit shares no history with main.
    repo.git({"checkout", "-q", "--orphan", "lonely"});
    repo.commit("lonely root");
    auto handle = git_core::open_repository(repo.root());
    git_core::cli::ReadCancelFlag cancel{false};
    EXPECT_EQ(git_core::refs::merge_base(**handle, "main", "other", cancel), base);
    // The merge base of a branch with itself is its own tip.
    EXPECT_EQ(git_core::refs::merge_base(**handle, "main", "main", cancel), repo.rev("main"));
    auto unrelated = git_core::refs::merge_base(**handle, "main", "lonely", cancel);
    ASSERT_FALSE(unrelated.has_value());
    // The message names the two revisions as the caller gave them, in the same order.
    EXPECT_EQ(unrelated.error().message(), "main and lonely have unrelated histories");
}

}  // namespace
