// A worktree add stopped before git could register anything: the roll-back
// finds nothing of its own and touches nothing that was there before.
#include "git_core/worktree_ops/add.hpp"

#include "tests/fixtures/fixtures.hpp"
#include "tests/git_core/worktrees/worktree_porcelain.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace wo = git_core::worktree_ops;

TEST(WorktreeAdd, CancelledBeforeGitRanLeavesTheRepositoryAsItWas) {
    fixtures::TestRepo repo;
    repo.commit("base");
    fs::path side = repo.add_worktree("side");
    auto before = worktree_test::porcelain(repo.root());
    auto handle = git_core::open_repository(repo.root());
    ASSERT_TRUE(handle.has_value());
    git_core::cli::GitProgram git;
    git_core::cli::CancelFlag cancel{true};
    fs::path where = repo.base() / "never";
    auto added = wo::add(git, **handle, {where.string(), wo::DetachedAt{"HEAD"}}, cancel);
    ASSERT_FALSE(added.has_value());
    EXPECT_TRUE(added.error().is<git_core::Cancelled>());
    EXPECT_FALSE(fs::exists(where));
    EXPECT_TRUE(fs::exists(side / ".git"));
    EXPECT_EQ(worktree_test::porcelain(repo.root()), before);
}

}  // namespace

namespace {

// The request's debug form, as the add command's log span carries it: texts as
// JSON strings, so a quote or a line break in a path cannot end the field.
TEST(WorktreeAdd, RequestDebugForm) {
    struct Case {
        wo::AddRequest request;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{"/w \"x\"\n\t\x01", wo::NewBranch{"b\\", "HEAD", true}},
         R"(WorktreeAdd { path: "/w \"x\"\n\t\u0001", branch: New { name: "b\\", start: "HEAD", track: Some(true) } })"},
        {{"/w", wo::ExistingBranch{"é"}}, R"(WorktreeAdd { path: "/w", branch: Existing { name: "é" } })"},
        {{"/w", wo::DetachedAt{"v1"}}, R"(WorktreeAdd { path: "/w", branch: Detached { rev: "v1" } })"},
    };
    for (const auto& c : cases) EXPECT_EQ(wo::add_request_debug(c.request), c.expected);
}

}  // namespace
