/*
 * Checks the two commands that find and choose the git program. set_git_executable trims the path,
 * applies its rules, runs the program for its version and stores the path only if that worked; a
 * blank path clears the choice, and plain "git" is used again.
 */
#include "dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

namespace {

using app_test::Backend;
using app_test::Json;

TEST(GitCommands, DetectGitFindsGit) {
    Backend b;
    auto answer = b.call("detect_git", Json{{"opId", "d1"}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["path"], "git");
    EXPECT_TRUE(answer.value["version"].get<std::string>().starts_with("git version "));
    EXPECT_EQ(answer.value.begin().key(), "path");  // key order is part of the answer
}

TEST(GitCommands, SetGitExecutablePathRules) {
    Backend b;
    // The space before the dash shows that trimming comes first; without it " -git" would slip
    // past the dash rule. 4097 is one character over the limit.
    struct Case {
        std::string path;
        std::string detail;
    } cases[] = {
        {" -git", "starts with a dash"},
        {std::string(4097, 'a'), "longer than 4096 characters"},
    };
    for (const auto& c : cases) {
        auto answer = b.call("set_git_executable", Json{{"path", c.path}, {"opId", "s1"}});
        ASSERT_FALSE(answer.ok);
        EXPECT_EQ(answer.value["code"], "ipc.invalid_argument");
        EXPECT_EQ(answer.value["message"], "Invalid argument path");
        EXPECT_EQ(answer.value["detail"], c.detail);
    }
    // The slash and 4095 letters make exactly 4096 characters, the longest path accepted, so the
    // failure comes from starting the program.
    auto long_ok = b.call("set_git_executable", Json{{"path", "/" + std::string(4095, 'a')}, {"opId", "s2"}});
    EXPECT_EQ(long_ok.value["code"], "git.not_started");  // passed the length rule
}

TEST(GitCommands, SetGitExecutableStoresAWorkingProgramAndBlankClears) {
    Backend b;
    fixtures::TempDir dir;
    fixtures::write_script(dir / "git", "echo git version 7.7.7\n");
    auto set = b.call("set_git_executable", Json{{"path", "  " + (dir / "git").string() + " "}, {"opId", "s1"}});
    ASSERT_TRUE(set.ok) << set.value.dump();
    EXPECT_EQ(set.value, (Json{{"path", (dir / "git").string()}, {"version", "git version 7.7.7"}}));
    EXPECT_EQ(b.state->git_program.stored(), dir / "git");

    // This program starts but exits with a failure, hence git.cli_failed and not git.not_started.
    // The earlier choice must survive a failed attempt.
    auto failing = b.call("set_git_executable", Json{{"path", "/bin/false"}, {"opId", "s2"}});
    ASSERT_FALSE(failing.ok);
    EXPECT_EQ(failing.value["code"], "git.cli_failed");
    EXPECT_EQ(b.state->git_program.stored(), dir / "git");

    auto blank = b.call("set_git_executable", Json{{"path", "   "}, {"opId", "s3"}});
    ASSERT_TRUE(blank.ok) << blank.value.dump();
    EXPECT_EQ(blank.value["path"], "git");
    EXPECT_FALSE(b.state->git_program.stored());
}

}  // namespace
