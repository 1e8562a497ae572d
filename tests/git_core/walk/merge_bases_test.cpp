// Merge bases against `git merge-base --all` (its order too: `git merge-base`
// prints the first), without a commit-graph, with one of levels and with one
// of corrected commit dates; the repository's merge base with its memory,
// its errors, its cancel flag and the repository's lock left free.
#include "git_core/walk/merge_bases.hpp"

#include "git_core/repository/repository.hpp"
#include "git_core/repository/resolve.hpp"
#include "tests/fixtures/history.hpp"

#include <gtest/gtest.h>

#include <git2.h>

#include <filesystem>
#include <future>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace walk = git_core::walk;
using git_core::oid_text;

// Keeps the lines in the order git prints them, since callers compare whole lists. For unrelated
// histories git prints nothing, which gives an empty list.
std::vector<std::string> git_bases(const fixtures::TestRepo& repo, const std::string& a, const std::string& b) {
    auto run = fixtures::git_result(repo.root(), {"merge-base", "--all", a, b});
    std::vector<std::string> out;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// Expects a full 40-digit hex id, the form in which repo.rev gives a commit.
git_oid oid_of(const std::string& hex) {
    git_oid id;
    git_oid_fromstr(&id, hex.c_str());
    return id;
}

enum class Graph { none, levels, corrected_dates };

// The old file is removed first, so that Graph::none really leaves the repository without one.
// Generation version 1 stores topological levels and version 2 corrected commit dates. With
// --reachable, git covers the commits that refs lead to, so the history must be imported with its
// refs before this runs.
void write_graph(const fixtures::TestRepo& repo, Graph graph) {
    fs::remove(repo.root() / ".git/objects/info/commit-graph");
    if (graph == Graph::none) return;
    repo.git({"-c", graph == Graph::levels ? "commitGraph.generationVersion=1" : "commitGraph.generationVersion=2",
              "commit-graph", "write", "--reachable"});
}

// Every pair's bases, ours beside git's, in each of the three stores.
void expect_git_bases(const fixtures::TestRepo& repo, const std::vector<std::pair<std::string, std::string>>& pairs) {
    git_core::cli::ReadCancelFlag cancel{false};
    for (Graph graph : {Graph::none, Graph::levels, Graph::corrected_dates}) {
        SCOPED_TRACE(graph == Graph::none ? "no commit-graph" : graph == Graph::levels ? "levels" : "corrected dates");
        write_graph(repo, graph);
        // Opened anew for each kind of graph, after the file is written, so that no handle from
        // the previous round is reused.
        auto handle = git_core::open_repository(repo.root());
        ASSERT_TRUE(handle);
        // Held for as long as the index uses the raw repository. The index is declared later and
        // so is destroyed before the lock is released.
        auto locked = (*handle)->lock();
        walk::CommitIndex index(locked.raw, git_core::objects::CommitGraph::open(locked.raw));
        for (const auto& [a, b] : pairs) {
            SCOPED_TRACE(a + " " + b);
            auto ours = walk::merge_bases(index, oid_of(repo.rev(a)), oid_of(repo.rev(b)), cancel);
            // Unrelated commits are a success with an empty list here, unlike in merge_base, which
            // reports them as an error. A failed assertion leaves only this helper, so the calling
            // test goes on to its next history.
            ASSERT_TRUE(ours) << ours.error().message();
            std::vector<std::string> hex;
            for (const git_oid& id : *ours) hex.push_back(oid_text(id));
            // Compares order as well as content, because the first base is the one a plain `git
            // merge-base` reports.
            EXPECT_EQ(hex, git_bases(repo, a, b));
        }
    }
}

TEST(MergeBases, AgreeWithGitOnShapes) {
    struct Case {
        std::string name;
        std::vector<fixtures::HistCommit> commits;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    // Expected bases are not written down, as git supplies them. In the fork, m and b2 share b1
    // and r, but r lies behind b1, so only b1 counts. In the simple criss-cross, a2 and b2 have
    // both a1 and b1 as bases, and equal times mean that dates cannot settle their order. In the
    // doubled one, a4 and b4 keep a2, b2 and c1, while a1 and b1 drop out behind a2 and b2.
    // Several pairs are asked both ways round to check that swapping the arguments still matches
    // git.
    const std::vector<Case> cases{
        {"one an ancestor of the other, and one commit twice",
         {{.name = "r", .time = 100},
          {.name = "a", .parents = {"r"}, .time = 200},
          {.name = "b", .parents = {"a"}, .time = 300},
          {.name = "c", .parents = {"b"}, .time = 400}},
         {{"c", "a"}, {"a", "c"}, {"c", "c"}, {"r", "c"}}},
        {"a fork and a merge",
         {{.name = "r", .time = 100},
          {.name = "a1", .parents = {"r"}, .time = 200},
          {.name = "b1", .parents = {"r"}, .time = 210},
          {.name = "a2", .parents = {"a1"}, .time = 300},
          {.name = "m", .parents = {"a2", "b1"}, .time = 400},
          {.name = "b2", .parents = {"b1"}, .time = 410}},
         {{"a2", "b2"}, {"b2", "a2"}, {"m", "b2"}, {"m", "b1"}}},
        {"criss-cross merges of one time",
         {{.name = "r", .time = 100},
          {.name = "a1", .parents = {"r"}, .time = 100},
          {.name = "b1", .parents = {"r"}, .time = 100},
          {.name = "a2", .parents = {"a1", "b1"}, .time = 100},
          {.name = "b2", .parents = {"b1", "a1"}, .time = 100},
          {.name = "a3", .parents = {"a2"}, .time = 100},
          {.name = "b3", .parents = {"b2"}, .time = 100}},
         {{"a3", "b3"}, {"b3", "a3"}, {"a2", "b2"}, {"b2", "a2"}}},
        {"criss-cross merges twice over, one base behind another",
         {{.name = "r", .time = 100},
          {.name = "a1", .parents = {"r"}, .time = 200},
          {.name = "b1", .parents = {"r"}, .time = 210},
          {.name = "c1", .parents = {"r"}, .time = 220},
          {.name = "a2", .parents = {"a1", "b1"}, .time = 300},
          {.name = "b2", .parents = {"b1", "a1"}, .time = 310},
          {.name = "a3", .parents = {"a2", "c1"}, .time = 400},
          {.name = "b3", .parents = {"b2", "c1"}, .time = 410},
          {.name = "a4", .parents = {"a3", "b2"}, .time = 500},
          {.name = "b4", .parents = {"b3", "a2"}, .time = 510}},
         {{"a4", "b4"}, {"b4", "a4"}, {"a3", "b3"}, {"a3", "b1"}}},
        {"an octopus merge",
         {{.name = "r", .time = 100},
          {.name = "x", .parents = {"r"}, .time = 200},
          {.name = "y", .parents = {"r"}, .time = 200},
          {.name = "z", .parents = {"r"}, .time = 200},
          {.name = "o", .parents = {"x", "y", "z"}, .time = 300},
          {.name = "w", .parents = {"y", "z"}, .time = 300}},
         {{"o", "w"}, {"w", "o"}, {"o", "z"}}},
        {"disjoint histories",
         {{.name = "r1", .time = 100},
          {.name = "a", .parents = {"r1"}, .time = 200},
          {.name = "r2", .time = 150},
          {.name = "b", .parents = {"r2"}, .time = 250}},
         {{"a", "b"}, {"b", "r1"}}},
        {"criss-cross merges with one side behind",
         fixtures::criss_cross_one_side_behind(),
         {{"a3", "b3"}, {"b3", "a3"}, {"a3", "b1"}, {"b3", "a1"}}},
        {"a merge base dated before its parent, which the other side reaches first",
         fixtures::base_dated_before_its_parent(),
         {{"a", "b"}, {"b", "a"}, {"a", "m"}, {"b", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh repository for each case, since the cases reuse commit names such as r and a1 as
        // branch names.
        fixtures::TestRepo repo;
        fixtures::import_as_branches(repo, c.commits);
        expect_git_bases(repo, c.pairs);
    }
}

// A seeded history of a few hundred commits whose dates often go backwards,
// with merges between six branches: pairs with several bases among them.
TEST(MergeBases, AgreeWithGitOnASkewedHistory) {
    constexpr std::uint32_t kCommits = 300;
    fixtures::TestRepo repo;
    // The seed is fixed, so a failing pair can be reproduced. The same kCommits goes to the
    // history and to the pairs, which must name commits that exist in it.
    fixtures::import_history(repo, fixtures::skewed_history(20261215, kCommits));
    expect_git_bases(repo, fixtures::skewed_pairs(11, kCommits, 64));
}

// Two branches with the common parent r, and a root, lonely, that shares no commit with them. The
// handle is declared after the repository on disk and is therefore released before it.
struct Forked {
    fixtures::TestRepo repo;
    std::shared_ptr<git_core::Repository> handle;
    git_core::cli::ReadCancelFlag cancel{false};
    Forked() {
        fixtures::import_as_branches(repo, {{.name = "r", .time = 100},
                                            {.name = "left", .parents = {"r"}, .time = 200},
                                            {.name = "right", .parents = {"r"}, .time = 300},
                                            {.name = "lonely", .time = 400}});
        handle = *git_core::open_repository(repo.root());
    }
    // Names are resolved first, so an unknown ref fails here before any walk starts. They are
    // passed on to merge_base as well, whose error for unrelated histories quotes them as the
    // caller wrote them.
    git_core::Result<git_oid> base(const std::string& a, const std::string& b) {
        auto pair = git_core::resolve::pair(*handle, a, b);
        if (!pair) return std::unexpected(pair.error());
        return walk::merge_base(*handle, *pair, a, b, cancel);
    }
};

TEST(MergeBase, RemembersItsPairAndNamesItsErrors) {
    Forked f;
    auto base = f.base("left", "right");
    ASSERT_TRUE(base) << base.error().message();
    EXPECT_EQ(oid_text(*base), f.repo.rev("r"));
    auto memory = f.handle->remembered_merge_base();
    ASSERT_TRUE(memory);
    EXPECT_EQ(oid_text(memory->b), f.repo.rev("right"));
    // Asking for the remembered pair again must give the same base.
    EXPECT_EQ(oid_text(*f.base("left", "right")), f.repo.rev("r"));

    auto unrelated = f.base("left", "lonely");
    ASSERT_FALSE(unrelated);
    EXPECT_EQ(unrelated.error().message(), "left and lonely have unrelated histories");
    // Both names are unknown, and the error names the first.
    auto unknown = f.base("nope", "alsonope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "ref nope was not found");

    // The flag stays set, so this check comes last. The pair has not been asked for before, so no
    // remembered base can answer it, and without the flag it would end in the unrelated histories
    // error instead.
    f.cancel = true;
    auto cancelled = f.base("right", "lonely");
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().is<git_core::Cancelled>()) << cancelled.error().message();
}

// Every other read of the repository takes its lock: the merge base is found
// while another thread holds it.
TEST(MergeBase, IsFoundWhileTheRepositoryIsLocked) {
    Forked f;
    // Resolved before the lock is taken, because resolving is itself a read that needs the lock.
    auto pair = git_core::resolve::pair(*f.handle, "left", "right");
    ASSERT_TRUE(pair);
    auto locked = f.handle->lock();
    // The async policy forces a second thread. Under the default policy the call could be
    // deferred, and wait_for would then never report it as ready.
    auto base = std::async(std::launch::async,
                           [&] { return walk::merge_base(*f.handle, *pair, "left", "right", f.cancel); });
    // The time limit turns a deadlock into a failed test. A normal run goes on as soon as the
    // answer is there.
    const bool answered = base.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Must come before the assertion. A future from std::async waits for its thread when
    // destroyed, so returning early with the lock still held would hang if that thread were
    // waiting for it.
    locked.lock.unlock();
    ASSERT_TRUE(answered) << "the merge base waited for the repository's lock";
    auto found = base.get();
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(oid_text(*found), f.repo.rev("r"));
}

}  // namespace
