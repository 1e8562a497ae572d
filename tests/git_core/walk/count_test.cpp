/*
 * Checks commit counts for each kind of scope against git rev-list --count, and the cap of 100,000
 * with its capped flag. Most tests go through count_of, which opens the repository, reopens it and
 * counts with or without the commit-graph. The last test calls count_in itself, because it needs
 * the error that count_of would turn into a failed check and a default count.
 */
#include "git_core/walk/count.hpp"
#include "tests/git_core/walk/support.hpp"

#include <fmt/format.h>

using namespace walk_test;
namespace gc = git_core::count;

namespace {

gc::CommitCount count_of(const std::filesystem::path& root, const gw::WalkScope& scope, bool use_graph = true) {
    auto handle = git_core::open_repository(root);
    EXPECT_TRUE(handle.has_value());
    auto repo = git_core::refs::reopen_locked(**handle);
    git_core::cli::ReadCancelFlag cancel{false};
    auto counted = gc::count_in(repo->get(), scope, cancel, use_graph);
    EXPECT_TRUE(counted.has_value()) << (counted ? "" : counted.error().message());
    return counted.value_or(gc::CommitCount{});
}

// The subcommand goes in front of the caller's revisions; stoul stops at the newline after git's
// number.
std::uint32_t git_count(const std::filesystem::path& root, std::vector<std::string> args) {
    args.insert(args.begin(), {"rev-list", "--count"});
    return static_cast<std::uint32_t>(std::stoul(fixtures::git(root, args)));
}

TEST(WalkCount, EqualsGitBelowTheCap) {
    SmallHistory h;
    struct Case {
        gw::WalkScope scope;
        std::vector<std::string> args;
    };
    // The range's first name is the excluded side, hence its ^ in git's arguments. The side ref
    // listed twice must count its commits once.
    std::vector<Case> cases = {
        {gw::ScopeAll{}, {"--all", "HEAD"}},
        {gw::ScopeRef{"side"}, {"side"}},
        {gw::ScopeRefs{{"refs/heads/side", "refs/heads/side", "HEAD"}}, {"side", "HEAD"}},
        {gw::ScopeRange{"side", "main"}, {"main", "^side"}},
        {gw::ScopeRange{"main", "main"}, {"main", "^main"}},
        {gw::ScopeRange{"main", h.id["c"]}, {h.id["c"], "^main"}},
    };
    for (const auto& c : cases) {
        gc::CommitCount n = count_of(h.repo.root(), c.scope);
        EXPECT_EQ(n.count, git_count(h.repo.root(), c.args)) << gw::scope_kind(c.scope);
        EXPECT_FALSE(n.capped);
    }
    // An empty ref list counts 0 and does not fall back to HEAD.
    EXPECT_EQ(count_of(h.repo.root(), gw::ScopeRefs{{}}).count, 0u);
}

TEST(WalkCount, CapsAtOneHundredThousand) {
    fixtures::TestRepo repo;
    // 100,001 commits on main, with a branch b1 whose own history holds exactly 100,000.
    fixtures::import_stream(repo.root(), fixtures::generated_stream(100001, 1));
    repo.git({"branch", "exact", "main~1"});
    // The round without the commit-graph must come first, since the file written in the second
    // stays in the repository.
    for (bool graph : {false, true}) {
        if (graph) repo.git({"commit-graph", "write", "--reachable"});
        gc::CommitCount all = count_of(repo.root(), gw::ScopeRef{"main"}, graph);
        EXPECT_EQ(all.count, 100000u);
        EXPECT_TRUE(all.capped);
        // Reaching the cap is not enough to set capped: 100,000 commits are an exact count,
        // 100,001 are not.
        gc::CommitCount exact = count_of(repo.root(), gw::ScopeRef{"exact"}, graph);
        EXPECT_EQ(exact.count, 100000u);
        EXPECT_FALSE(exact.capped);
    }
    // Ranges: the limit applies to the range's own commits.
    std::string root = fixtures::rev_list(repo.root(), {"--max-parents=0", "main"}).at(0);
    gc::CommitCount range_capped = count_of(repo.root(), gw::ScopeRange{root, "main"});
    EXPECT_EQ(range_capped.count, 100000u);
    EXPECT_FALSE(range_capped.capped);  // 100,001 minus the root
    std::string empty_tree = fixtures::git(repo.root(), {"hash-object", "-t", "tree", "-w", "/dev/null"});
    // A commit without parents shares no history with main, so excluding it removes nothing and
    // all 100,001 commits stay in the range. The substr calls drop the newline git prints after an
    // id.
    std::string orphan = fixtures::git(repo.root(), {"commit-tree", "-m", "orphan", empty_tree.substr(0, 40)});
    gc::CommitCount range_over = count_of(repo.root(), gw::ScopeRange{orphan.substr(0, 40), "main"});
    EXPECT_EQ(range_over.count, 100000u);
    EXPECT_TRUE(range_over.capped);
}

TEST(WalkCount, MissingParentAndCancel) {
    fixtures::TestRepo repo;
    std::string first = repo.commit("first", "a", "1");
    repo.commit("second", "a", "2");
    auto handle = git_core::open_repository(repo.root());
    auto repo2 = git_core::refs::reopen_locked(**handle);
    git_core::cli::ReadCancelFlag cancel{true};
    // The range is empty, yet a flag set beforehand must give Cancelled and not a count of 0.
    auto cancelled = gc::count_in(repo2->get(), gw::ScopeRange{"main", "main"}, cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().is<git_core::Cancelled>());

    std::filesystem::remove(repo.root() / ".git" / "objects" / first.substr(0, 2) / first.substr(2));
    cancel = false;
    // An unreadable parent makes the whole count an error naming that object, not a partial count
    // of the two commits still present.
    auto broken = gc::count_in(repo2->get(), gw::ScopeRef{"main"}, cancel);
    ASSERT_FALSE(broken);
    ASSERT_TRUE(broken.error().is<git_core::CorruptObject>()) << broken.error().message();
    EXPECT_EQ(broken.error().as<git_core::CorruptObject>()->object, first);
}

}  // namespace
