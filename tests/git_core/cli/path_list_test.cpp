#include "git_core/cli/path_list.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

using namespace git_core;
using namespace git_core::cli;

namespace {

TEST(PathList, NulList) {
    EXPECT_EQ(nul_list({"a", "b c"}), std::string("a\0b c\0", 6));
    EXPECT_EQ(nul_list({}), "");
}

// An operation of several writes looks at its flag before each: a set flag
// begins no further write, and the mark of the write already under way
// stays, so whoever set the flag still waits for it.
TEST(CancelFlagTest, EachWriteLooksAgainAndTheFirstMarkStays) {
    CancelFlag cut_before{true};
    EXPECT_FALSE(cut_before.begin_write());
    EXPECT_FALSE(cut_before.writing());

    CancelFlag cut_between{false};
    EXPECT_TRUE(cut_between.begin_write());
    EXPECT_TRUE(cut_between.begin_write());
    cut_between = true;
    EXPECT_FALSE(cut_between.begin_write());
    EXPECT_TRUE(cut_between.writing());
}

TEST(GitStepsTest, CancelledFirstStepSkipsTheRest) {
    fixtures::TestRepo repo;
    repo.commit("first");
    GitProgram git;
    CancelFlag cancel{true};
    GitSteps steps(git, repo.root(), cancel);
    steps.run({"branch", "one"});
    steps.run({"branch", "two"});
    ASSERT_TRUE(steps.first_error());
    EXPECT_TRUE(steps.first_error()->is<Cancelled>());
    EXPECT_EQ(repo.git({"branch", "--list", "one", "two"}), "");
}

TEST(GitStepsTest, AfterAChangeLaterStepsRunAndTheFirstFailureStays) {
    fixtures::TestRepo repo;
    repo.commit("first");
    GitProgram git;
    CancelFlag cancel{false};
    GitSteps steps(git, repo.root(), cancel);
    steps.run({"branch", "one"});
    cancel = true;  // too late: the repository has changed
    steps.run({"branch", "one"}, std::nullopt, std::string("branch again"));
    steps.run({"branch", "three"});
    steps.run({"branch", "nope/"});
    ASSERT_TRUE(steps.first_error());
    auto* f = steps.first_error()->as<GitFailed>();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->command, "branch again");
    EXPECT_EQ(f->exit_code, 128);
    EXPECT_NE(repo.git({"branch", "--list", "three"}), "");
}

}  // namespace
