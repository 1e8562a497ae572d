/*
 * Probes, finds and stores git programs, with small shell scripts in a temporary folder standing
 * in for them. A probe runs the program with --version and gives either its version line or a
 * typed error. Detection tries the stored program before falling back to the git on PATH, and
 * setting a program probes it first and fills the shared GitProgram slot only when the probe
 * succeeds. The fallback cases need a working git on PATH, and /bin/false serves as a program that
 * starts but fails.
 */
#include "git_core/cli/discovery.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <unistd.h>

using namespace git_core;
using namespace git_core::cli;
using fixtures::TempDir;

namespace {

struct Programs {
    TempDir dir{"talvoru-programs"};
    std::filesystem::path make(const std::string& name, const std::string& body) const {
        fixtures::write_script(dir / name, body);
        return dir / name;
    }
};

TEST(ProbeVersion, Outcomes) {
    Programs p;
    ReadCancelFlag cancel{false};
    // Only the first line counts, without its outer blanks: "  git version 9.9.9.custom  " is
    // answered trimmed and "second line" is dropped.
    auto good = p.make("good", "echo '  git version 9.9.9.custom  '; echo second line\n");
    EXPECT_EQ(probe_version(good, cancel).value(), "git version 9.9.9.custom");

    auto bare_words = p.make("words", "echo 'git version'\n");
    auto not_git = probe_version(bare_words, cancel);
    ASSERT_FALSE(not_git);
    EXPECT_EQ(not_git.error().message(),
              fmt::format("git {0} --version failed: {0} is not git: it printed git version", bare_words.string()));
    // The script itself exited with 0; it is refused for its text, which has no version after "git
    // version", and the error still carries that exit code.
    EXPECT_EQ(not_git.error().as<GitFailed>()->exit_code, 0);

    auto failing = probe_version("/bin/false", cancel);
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().as<GitFailed>()->exit_code, 1);
    EXPECT_EQ(failing.error().as<GitFailed>()->command, "/bin/false --version");

    auto missing = probe_version(p.dir / "absent", cancel);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<GitNotStarted>());

    ReadCancelFlag cancelled{true};
    EXPECT_TRUE(probe_version(good, cancelled).error().is<Cancelled>());
}

TEST(ProbeVersion, AProgramThatHangsIsStoppedAfterFiveSeconds) {
    Programs p;
    // The exec lets sleep keep the shell's pid, so the number in hang.pid is that of the very
    // process that has to be gone at the end.
    auto hang = p.make("hang", "echo $$ > \"$0.pid\"\nexec sleep 1000\n");
    ReadCancelFlag cancel{false};
    auto out = probe_version(hang, cancel);
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().is<GitNotStarted>());
    EXPECT_EQ(out.error().as<GitNotStarted>()->reason, "no answer within 5s: git was stopped");
    auto pid = fixtures::wait_for_pid_file(p.dir / "hang.pid");
    ASSERT_TRUE(pid);
    EXPECT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(*pid); }));
}

TEST(DetectGit, AStoredProgramThatWorksIsAnsweredFirst) {
    Programs p;
    GitProgram git;
    git.set(p.make("mygit", "echo git version 1.2.3\n"));
    ReadCancelFlag cancel{false};
    auto info = detect_git(git, cancel);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->path, (p.dir / "mygit").string());
    EXPECT_EQ(info->version, "git version 1.2.3");
    EXPECT_EQ(git.stored(), p.dir / "mygit");  // nothing stored or cleared
}

TEST(DetectGit, FallsBackToGitOnPath) {
    GitProgram git;
    git.set("/bin/false");
    ReadCancelFlag cancel{false};
    auto info = detect_git(git, cancel);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->path, "git");
    EXPECT_TRUE(info->version.starts_with("git version "));
    auto candidates = detect_candidates(git);
    // Only the first three places are fixed: the stored program, the plain name, then
    // /usr/bin/git. The rest may differ by machine.
    ASSERT_GE(candidates.size(), 4u);
    EXPECT_EQ(candidates[0], "/bin/false");
    EXPECT_EQ(candidates[1], "git");
    EXPECT_EQ(candidates[2], "/usr/bin/git");
}

TEST(SetGitExecutable, WorkingFailingAndBlank) {
    Programs p;
    GitProgram git;
    ReadCancelFlag cancel{false};
    auto working = p.make("git-a", "echo git version 2.0.0\n");
    auto info = set_git_executable(git, working.string(), cancel);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "git version 2.0.0");
    EXPECT_EQ(git.stored(), working);

    auto failed = set_git_executable(git, std::string("/bin/false"), cancel);
    ASSERT_FALSE(failed);
    EXPECT_EQ(git.stored(), working);  // a failed choice keeps the slot

    // No choice empties the slot, and the answer then comes from the plain name "git".
    auto blank = set_git_executable(git, std::nullopt, cancel);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->path, "git");
    EXPECT_FALSE(git.stored());
}

TEST(SetGitExecutable, OnlyTheLatestCallStores) {
    Programs p;
    GitProgram git;
    ReadCancelFlag cancel{false};
    // A answers only once B has finished.
    auto slow = p.make("git-slow", "while [ ! -f \"$0.go\" ]; do sleep 0.01; done; echo git version 1.0.0\n");
    auto fast = p.make("git-fast", "echo git version 2.0.0\n");
    auto a = std::async(std::launch::async, [&] { return set_git_executable(git, slow.string(), cancel); });
    // The slow call has to be the earlier one, so the test waits for ticket 0 before making the
    // second call. In the other order the slow call would be the latest and would store its
    // program.
    ASSERT_TRUE(fixtures::eventually([&] { return git.is_latest_ticket(0); }));
    auto b = set_git_executable(git, fast.string(), cancel);
    ASSERT_TRUE(b);
    fixtures::write_file(p.dir / "git-slow.go", "");
    auto a_info = a.get();
    ASSERT_TRUE(a_info);
    // The overtaken call still reports the version it probed; it only loses the right to store.
    EXPECT_EQ(a_info->version, "git version 1.0.0");
    EXPECT_EQ(git.stored(), fast);
}

TEST(SetGitExecutable, ProgramPaths) {
    // A bare name is kept for the PATH lookup, a relative path with a slash is joined to the
    // current folder, and an absolute path stays as it is.
    EXPECT_EQ(decide_program("git"), "git");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(decide_program("tools/git"), std::filesystem::path(cwd) / "tools/git");
    EXPECT_EQ(decide_program("/usr/bin/git"), "/usr/bin/git");
}

}  // namespace
