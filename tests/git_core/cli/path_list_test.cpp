#include "git_core/cli/path_list.hpp"
#include "git_core/conflicts/sides.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

using namespace git_core;
using namespace git_core::cli;

namespace {

// `git ls-files -s -z` records, one per path, with the tab-separated path.
std::vector<std::string> staged(const fixtures::TestRepo& repo) {
    std::string listing = repo.git({"ls-files", "-s", "-z"});
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\0', start);
        std::string record = listing.substr(start, end - start);
        out.push_back(record.substr(record.find('\t') + 1));
        start = end + 1;
    }
    return out;
}

TEST(PathList, NulList) {
    EXPECT_EQ(nul_list({"a", "b c"}), std::string("a\0b c\0", 6));
    EXPECT_EQ(nul_list({}), "");
}

TEST(PathList, PathsReachGitLiterally) {
    fixtures::TestRepo repo;
    repo.commit("first", "base.txt", "base\n");
    // Decoys that a glob or a magic pathspec would also match.
    for (std::string name : {"-x", "a*b", "aXb", ":(glob)x", "x", "new\nline", "plain"}) repo.write(name, name + "\n");
    GitProgram git;
    CancelFlag cancel{false};
    GitSteps steps(git, repo.root(), cancel);
    std::vector<std::string> wanted{"-x", "a*b", ":(glob)x", "new\nline"};
    steps.run_paths({"add"}, wanted);
    ASSERT_FALSE(steps.first_error()) << steps.first_error()->message();
    EXPECT_TRUE(steps.changed());
    std::vector<std::string> expected{"-x", ":(glob)x", "a*b", "base.txt", "new\nline"};
    EXPECT_EQ(staged(repo), expected);
}

TEST(PathList, EmptyListRunsNothing) {
    GitProgram git;
    git.set("/nonexistent/git");  // any run would fail
    CancelFlag cancel{false};
    GitSteps steps(git, "/", cancel);
    steps.run_paths({"add"}, {});
    EXPECT_FALSE(steps.first_error());
    EXPECT_FALSE(steps.changed());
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

TEST(RunPlain, NonZeroExitIsCliFailed) {
    fixtures::TestRepo repo;
    repo.commit("first");
    GitProgram git;
    CancelFlag cancel{false};
    EXPECT_TRUE(run_plain(git, repo.root(), {"branch", "ok"}, cancel));
    auto bad = run_plain(git, repo.root(), {"rev-parse", "--verify", "-q", "missing"}, cancel);
    ASSERT_FALSE(bad);
    ASSERT_TRUE(bad.error().is<GitFailed>());
    EXPECT_EQ(bad.error().as<GitFailed>()->exit_code, 1);
    EXPECT_EQ(bad.error().message(), "git rev-parse --verify -q missing failed: ");
}

TEST(Sides, StagesOfAConflict) {
    using namespace std::string_literals;
    std::string listing = "100644 aaaa 2\tboth\0"s + "100644 bbbb 3\tboth\0"s + "100755 cccc 1\tother\0"s +
                          "junk\0"s + "100644 dddd 4\tbad\0"s;
    auto map = sides::parse_stages(listing);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_FALSE(map["both"][0]);
    EXPECT_EQ(map["both"][1]->id, "aaaa");
    EXPECT_EQ(map["both"][2]->id, "bbbb");
    EXPECT_EQ(map["other"][0]->mode, "100755");
    EXPECT_EQ(sides::paths_without_stages({"x", "both", "y"}, map), (std::vector<std::string>{"x", "y"}));
}

TEST(Sides, IndexStagesOfARealConflict) {
    fixtures::TestRepo repo;
    repo.commit("base", "f.txt", "base\n");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", "f.txt", "side\n");
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", "f.txt", "main\n");
    (void)fixtures::git_result(repo.root(), {"merge", "side"});
    GitProgram git;
    CancelFlag cancel{false};
    auto stages = sides::index_stages(git, repo.root(), cancel);
    ASSERT_TRUE(stages);
    ASSERT_EQ(stages->count("f.txt"), 1u);
    for (const auto& s : stages->at("f.txt")) EXPECT_TRUE(s);
}

}  // namespace
