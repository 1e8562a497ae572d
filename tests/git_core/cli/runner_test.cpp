/*
 * Runs scripts in place of git, and the real git once, to pin down what callers of the runner get
 * back. A finished run gives its exit status and both output streams, even when the status is not
 * zero, and failure() turns such a result into an error; a run that was cancelled, ran out of time
 * or never started is an error at once. Scripts leave marker and pid files next to themselves
 * through "$0", which lets a test follow processes from outside the runner. The remaining cases
 * cover the child's environment and the texts shown for commands, signals and durations.
 */
#include "git_core/cli/runner.hpp"

#include "tests/fixtures/fixtures.hpp"
#include "tests/git_core/cli/stand_in_git.hpp"
#include "tests/fixtures/scoped_env.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

using namespace git_core;
using namespace git_core::cli;
using fixtures::TempDir;

namespace {

TEST(Runner, CancelledBeforeStartStartsNothing) {
    // The script would leave git.ran behind, so the missing file shows that no process was
    // started, not merely that its result was thrown away.
    StandIn git("touch \"$0.ran\"\n");
    ReadCancelFlag cancel{true};
    auto out = run_git_env(git.program, git.dir.path(), {"status"}, cancel);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "operation cancelled");
    EXPECT_FALSE(std::filesystem::exists(git.dir / "git.ran"));
}

TEST(Runner, MissingProgramIsNotStarted) {
    GitProgram program;
    program.set("/nonexistent/folder/git");
    ReadCancelFlag cancel{false};
    auto out = run_git_env(program, "/", {"status", "--short"}, cancel);
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().is<GitNotStarted>());
    EXPECT_EQ(out.error().message(), "git could not be started (status --short): No such file or directory");
}

TEST(Runner, NonZeroExitIsAnOrdinaryResult) {
    StandIn git("echo out; echo 'bad thing' >&2; exit 1\n");
    ReadCancelFlag cancel{false};
    auto out = run_git_env(git.program, git.dir.path(), {"x"}, cancel);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 1);
    EXPECT_EQ(out->out, "out\n");
    // The runner hands back exit 1 as a plain result; the caller decides whether it is a failure
    // and passes the arguments again for the message. Standard error is quoted with its final
    // newline.
    EngineError e = failure(*out, {"x"});
    EXPECT_EQ(e.message(), "git x failed: bad thing\n");
    EXPECT_EQ(e.as<GitFailed>()->exit_code, 1);
}

TEST(Runner, FailureMessageRules) {
    // Standard error is the message, unchanged, unless it holds only blanks; then standard output
    // is used without its trailing blanks, so " \n \n" with "word\n  " gives "word". If both are
    // empty, so is the message. A byte that is not UTF-8, such as 0xff, becomes the replacement
    // character EF BF BD.
    struct Case {
        std::string out, err, message;
    } cases[] = {
        {"ignored", "error text\n", "error text\n"},
        {"word\n  ", " \n \n", "word"},
        {"", "", ""},
        {"a\xff"
         "b",
         "",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        GitOutput o{c.out, c.err, 2, std::nullopt};
        auto e = failure(o, {"log", "https://user:pw@host/x"});
        EXPECT_EQ(e.as<GitFailed>()->message, c.message);
        EXPECT_EQ(e.as<GitFailed>()->command, "log https://***@host/x");
    }
}

TEST(Runner, SignalTextNamesTheSignal) {
    struct Case {
        int signal;
        std::string text;
    } cases[] = {
        {SIGBUS, "git was ended by signal SIGBUS"},
        {SIGKILL, "git was ended by signal SIGKILL"},
        {200, "git was ended by signal 200"},  // no name: the number
    };
    for (const auto& c : cases) EXPECT_EQ(signal_text(c.signal), c.text);
    // A blank text gives way to the last line; otherwise exactly one newline parts the two,
    // whether or not the text already ended in one.
    EXPECT_EQ(with_last_line(" \n", "last"), "last");
    EXPECT_EQ(with_last_line("said", "last"), "said\nlast");
    EXPECT_EQ(with_last_line("said\n", "last"), "said\nlast");
}

TEST(Runner, InputReachesGitAndEmptyInputClosesAtOnce) {
    StandIn git("cat\n");
    ReadCancelFlag cancel{false};
    // The length is given because the string holds a NUL, at which a plain C string would end
    // after "a".
    auto out = run_git_with_input(git.program, git.dir.path(), {"cat"}, std::string("a\0b", 3), cancel);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out, std::string("a\0b", 3));
    // Here cat ends only when its input is closed, so a pipe left open for empty input would hang
    // this call.
    auto empty = run_git_with_input(git.program, git.dir.path(), {"cat"}, "", cancel);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->out, "");
    EXPECT_EQ(empty->status, 0);
}

TEST(Runner, InputThatGitNeverReadsIsNoError) {
    StandIn git("exit 0\n");
    ReadCancelFlag cancel{false};
    // 4 MiB is far more than a pipe holds by default, so input is still unwritten when the script
    // exits. The broken pipe that follows must neither fail the run nor end the test process with
    // SIGPIPE.
    auto out = run_git_with_input(git.program, git.dir.path(), {}, std::string(4 << 20, 'x'), cancel);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 0);
}

TEST(Runner, StandardInputIsTheNullDeviceWithoutInput) {
    // The null device gives cat an immediate end of input. With an inherited terminal it would
    // wait, and with inherited data that text would come before "done".
    StandIn git("cat; echo done\n");
    ReadCancelFlag cancel{false};
    auto out = run_git_env(git.program, git.dir.path(), {}, cancel);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out, "done\n");
}

TEST(Runner, InvalidUtf8OnStandardErrorIsReplaced) {
    // Both streams print the byte 0xff (octal 377). Standard error is made valid UTF-8 for
    // messages, while standard output has to come back byte for byte.
    StandIn git("printf 'a\\377b' >&2; printf '\\377'\n");
    ReadCancelFlag cancel{false};
    auto out = run_git_env(git.program, git.dir.path(), {}, cancel);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->err,
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(out->out, "\xff");
}

TEST(Runner, LargeOutputOnBothPipesDoesNotStall) {
    // The script writes 10 MiB to standard output, 10 MiB to standard error, then 1 MiB more to
    // standard output. A runner that read one pipe to its end before the other would deadlock: git
    // would block on the full second pipe while the first stayed open.
    StandIn git("head -c 10485760 /dev/zero; head -c 10485760 /dev/zero >&2; head -c 1048576 /dev/zero\n");
    ReadCancelFlag cancel{false};
    auto out = run_git_env(git.program, git.dir.path(), {}, cancel);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out.size(), 11u * 1024 * 1024);
    EXPECT_EQ(out->err.size(), 10u * 1024 * 1024);
}

// A stand-in that floods both pipes forever and leaves a sleeping grandchild.
constexpr const char* kFlood =
    "echo $$ > \"$0.pid\"\n"
    "sleep 1000 &\n"
    "echo $! > \"$0.child\"\n"
    "while :; do echo flooding output; echo flooding errors >&2; done\n";

TEST(Runner, CancelStopsTheWholeProcessGroup) {
    StandIn git(kFlood);
    ReadCancelFlag cancel{false};
    // The run blocks until it is cancelled, so it needs a thread of its own while the test watches
    // the processes.
    auto run = std::async(std::launch::async,
                          [&] { return run_git_env(git.program, git.dir.path(), {"flood"}, cancel); });
    auto pid = fixtures::wait_for_pid_file(git.dir / "git.pid");
    auto grandchild = fixtures::wait_for_pid_file(git.dir / "git.child");
    // Both pids are needed before cancelling; otherwise the grandchild might not exist yet and its
    // end would prove nothing.
    ASSERT_TRUE(pid && grandchild);
    EXPECT_TRUE(fixtures::process_running(*pid));
    cancel = true;
    auto out = run.get();
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is<Cancelled>());
    EXPECT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(*pid); }));
    // The grandchild is not the runner's own child, so stopping git's pid alone would leave it
    // sleeping; the stop has to reach the whole group.
    EXPECT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(*grandchild); }));
}

TEST(Runner, TimeLimitStopsGitWithTheExactText) {
    StandIn git(kFlood);
    ReadCancelFlag cancel{false};
    // The flooding script never ends by itself, so only the 200ms limit can finish this run.
    auto out = run_git_env_within(git.program, git.dir.path(), {"fetch", "origin"}, {}, cancel,
                                  std::chrono::milliseconds(200));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "git fetch origin failed: no answer within 200ms: git was stopped");
    // Git did not exit by itself, so there is no exit code to report.
    EXPECT_FALSE(out.error().as<GitFailed>()->exit_code);
    auto grandchild = fixtures::wait_for_pid_file(git.dir / "git.child");
    ASSERT_TRUE(grandchild);
    EXPECT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(*grandchild); }));
}

// A budgeted run: git stopped at the budget still answers what it printed,
// with no exit code; its own variables and input reach it.
TEST(Runner, BudgetKeepsWhatGitPrinted) {
    // The inner cat reads up to the end of input, so the text is printed only if the input arrives
    // and is then closed. The exec keeps the pid, so git.pid names the sleeping process that the
    // budget has to stop.
    StandIn git("echo $$ > \"$0.pid\"\nprintf 'in=%s dir=%s' \"$(cat)\" \"$GIT_OBJECT_DIRECTORY\"\nexec sleep 1000\n");
    ReadCancelFlag cancel{false};
    auto out = run_git_env_with_input_for(git.program, git.dir.path(), {"merge-tree"},
                                          {{"GIT_OBJECT_DIRECTORY", "/objects"}}, "tips", std::chrono::seconds(2),
                                          cancel);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->out, "in=tips dir=/objects");
    EXPECT_FALSE(out->status);
    auto pid = fixtures::wait_for_pid_file(git.dir / "git.pid");
    ASSERT_TRUE(pid);
    EXPECT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(*pid); }));
}

TEST(Runner, CancelAfterTheExitStopsNothing) {
    // The grandchild keeps standard output open after git itself has exited.
    StandIn git("echo $$ > \"$0.pid\"\nsleep 1000 &\necho $! > \"$0.child\"\nexit 0\n");
    ReadCancelFlag cancel{false};
    auto run = std::async(std::launch::async, [&] { return run_git_env(git.program, git.dir.path(), {}, cancel); });
    auto pid = fixtures::wait_for_pid_file(git.dir / "git.pid");
    auto grandchild = fixtures::wait_for_pid_file(git.dir / "git.child");
    ASSERT_TRUE(pid && grandchild);
    // Cancel only once git itself has ended (a zombie counts).
    ASSERT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(*pid); }));
    cancel = true;
    auto out = run.get();
    // Git has exited, but the run still waits for the end of standard output, which the grandchild
    // holds open. Cancelling ends that wait with an error, even though git itself finished with 0.
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is<Cancelled>());
    EXPECT_TRUE(fixtures::process_running(*grandchild));
    // The runner left the grandchild alone, so the test has to end it, or it would sleep on after
    // the test.
    kill(*grandchild, SIGKILL);
}

using fixtures::ScopedEnv;

TEST(Runner, RemovedVariablesNeverReachGit) {
    fixtures::TestRepo repo;  // made before our environment points elsewhere
    repo.commit("first");
    // The GIT_ variables would point git at another repository or change how it finds one.
    // TALVORU_KEPT is the counter-check: the rest of the environment must still be inherited.
    ScopedEnv env{{"GIT_DIR", "/nowhere"},
                  {"GIT_WORK_TREE", "/nowhere"},
                  {"GIT_INDEX_FILE", "/nowhere"},
                  {"GIT_COMMON_DIR", "/nowhere"},
                  {"GIT_OBJECT_DIRECTORY", "/nowhere"},
                  {"GIT_ALTERNATE_OBJECT_DIRECTORIES", "/nowhere"},
                  {"GIT_NAMESPACE", "x"},
                  {"GIT_PREFIX", "x"},
                  {"GIT_CEILING_DIRECTORIES", "/"},
                  {"TALVORU_KEPT", "yes"}};
    StandIn stand_in("env\n");
    ReadCancelFlag cancel{false};
    auto out = run_git_env(stand_in.program, stand_in.dir.path(), {}, cancel);
    ASSERT_TRUE(out);
    for (std::string_view name : kRemovedVariables)
        EXPECT_EQ(out->out.find(std::string(name) + "="), std::string::npos) << name;
    EXPECT_NE(out->out.find("TALVORU_KEPT=yes"), std::string::npos);
    EXPECT_NE(out->out.find("LC_ALL=C"), std::string::npos);
    EXPECT_NE(out->out.find("GIT_TERMINAL_PROMPT=0"), std::string::npos);

    // The real git works in its folder in spite of our GIT_DIR.
    GitProgram real;
    // If GIT_DIR=/nowhere got through, rev-parse would fail instead of naming the test
    // repository's folder.
    auto top = run_git_env(real, repo.root(), {"rev-parse", "--show-toplevel"}, cancel);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->status, 0) << top->err;
    EXPECT_EQ(top->out, repo.root().string() + "\n");
}

TEST(Runner, ExplicitObjectDirectoryReachesGit) {
    // Our own locale value, so the test does not depend on the caller's
    // (a shell that exports LC_ALL=C, as the fixture kit's scripts do).
    ScopedEnv locale{"LC_ALL", "talvoru-inherited"};
    StandIn stand_in("env\n");
    ReadCancelFlag cancel{false};
    // Unlike run_git_env, whose child sees LC_ALL=C in the test above, this call adds only the
    // pairs it is given, so a caller that wants the usual settings has to pass them itself.
    auto out = run_git_env_within(stand_in.program, stand_in.dir.path(), {},
                                  {{"GIT_OBJECT_DIRECTORY", "/objects"}, {"GIT_REFLOG_ACTION", "pull"}}, cancel,
                                  std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_NE(out->out.find("GIT_OBJECT_DIRECTORY=/objects\n"), std::string::npos);
    EXPECT_NE(out->out.find("GIT_REFLOG_ACTION=pull\n"), std::string::npos);
    // Exactly the given pairs: the inherited locale stays, no LC_ALL=C is added.
    std::vector<std::string> locale_lines;
    std::istringstream lines(out->out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("LC_ALL=")) locale_lines.push_back(line);
    EXPECT_EQ(locale_lines, std::vector<std::string>{"LC_ALL=talvoru-inherited"});
}

TEST(Runner, ChildEnvironmentTurnsPromptsOff) {
    EXPECT_EQ(child_env(Prompts::Allowed).size(), 4u);
    EnvPairs never = child_env(Prompts::Never);
    // The size must hold before the comparison below, since std::equal with three iterators reads
    // four pairs from index 4 on without checking where the list ends.
    ASSERT_EQ(never.size(), 8u);
    // SSH_ASKPASS_REQUIRE=force makes ssh ask through the askpass program even when there is a
    // terminal, and /usr/bin/false fails at once, so ssh cannot stop to wait for an answer.
    EnvPairs expected_tail{{"GCM_INTERACTIVE", "never"},
                           {"GIT_ASKPASS", ""},
                           {"SSH_ASKPASS_REQUIRE", "force"},
                           {"SSH_ASKPASS", "/usr/bin/false"}};
    EXPECT_TRUE(std::equal(expected_tail.begin(), expected_tail.end(), never.begin() + 4));
    EXPECT_EQ(prompts_text(Prompts::Never), "Never");
}

TEST(Runner, ProgramNamesResolveOnlyThroughAbsolutePathEntries) {
    // A "git" planted in the working folder must not run even with "." on PATH.
    TempDir planted;
    fixtures::write_script(planted / "talvoru-planted-git", "touch \"$0.ran\"\n");
    std::string old_path = std::getenv("PATH");
    // The run's folder is the planted one, so a lookup that honoured "." would find the script and
    // leave the .ran file.
    ScopedEnv env{{"PATH", (".::relative:" + old_path).c_str()}};
    GitProgram program;
    program.set("talvoru-planted-git");
    ReadCancelFlag cancel{false};
    auto out = run_git_env(program, planted.path(), {}, cancel);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is<GitNotStarted>());
    EXPECT_FALSE(std::filesystem::exists(planted / "talvoru-planted-git.ran"));
}

TEST(CommandText, RedactsEveryUrlsUserInformation) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"https://user@host/repo.git", "https://***@host/repo.git"},
        {"https://user:p@ss@host/repo.git", "https://***@host/repo.git"},
        {"https://host/path@x", "https://host/path@x"},
        {"no url here", "no url here"},
        {"https://host", "https://host"},
        {"url=https://a:b@one/x https://c@two", "url=https://***@one/x https://***@two"},
        {"ssh://git@host:22/r", "ssh://***@host:22/r"},
        {"https://u:p@host", "https://***@host"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_url(c.in), c.out) << c.in;
    EXPECT_EQ(display_args({"push", "https://u:p@h/r", "main"}), "push https://***@h/r main");
    // Quoting each argument keeps "a b" recognisable as one, which the plain joining by spaces in
    // display_args cannot show.
    EXPECT_EQ(args_field({"a b", "https://u@h"}), "[\"a b\", \"https://***@h\"]");
}

TEST(CommandText, ShortDurations) {
    using namespace std::chrono;
    // The largest unit that gives at least 1 is used, with a fraction if needed: 1500 microseconds
    // are "1.5ms", while 250 milliseconds stay "250ms". Seconds are the largest unit, so ten
    // minutes read "600s", and zero is given in nanoseconds.
    struct Case {
        nanoseconds d;
        std::string text;
    } cases[] = {
        {seconds(5), "5s"},           {milliseconds(1500), "1.5s"}, {seconds(600), "600s"},
        {milliseconds(250), "250ms"}, {nanoseconds(0), "0ns"},      {microseconds(1500), "1.5ms"},
        {nanoseconds(999), "999ns"},  {microseconds(2), "2µs"},
    };
    for (const auto& c : cases) EXPECT_EQ(short_duration(c.d), c.text);
}

}  // namespace
