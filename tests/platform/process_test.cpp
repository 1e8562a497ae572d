/*
 * Checks process spawning, program lookup, thread helpers and path functions against the running
 * system, with /bin/sh children and what Linux reports about them under /proc. Most process tests
 * take one path: shell() builds a request with piped output, spawn() starts it, take_stdout()
 * hands over the pipe, and read_all() or read_line() reads it before the child is waited for or
 * killed. Reading comes first because a child stuck on a full pipe would not exit. Some tests
 * change the environment, the working directory or SIGPIPE handling of the whole process, so they
 * must not run beside others in it.
 */
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/threads.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

using namespace platform;

namespace {

// End of file comes only when the last copy of the pipe's write end is closed, so a background
// process that inherited it keeps this waiting. A read error ends the loop too, and the text
// gathered so far is returned.
std::string read_all(Fd& fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        auto n = read_some(fd, buf, sizeof buf);
        if (!n || *n == 0) break;
        out.append(buf, *n);
    }
    return out;
}

SpawnRequest shell(const std::string& script) {
    SpawnRequest r;
    r.program = "/bin/sh";
    r.args = {"-c", script};
    r.env = current_environment();
    r.out = Stdio::pipe;
    return r;
}

// Reads a byte at a time so that nothing past the newline is taken from the pipe. End of file or
// an error also ends the line.
std::string read_line(Fd& fd) {
    std::string line;
    char c;
    while (read_some(fd, &c, 1).value_or(0) == 1 && c != '\n') line += c;
    return line;
}

TEST(Process, StartsInItsOwnSessionWithOnlyTheStandardDescriptors) {
    int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
    ASSERT_GE(leaked, 0);
    // The shell expands $$ to its own pid, so ls and cat report on the shell and not on
    // themselves.
    auto child = spawn(shell("ls /proc/$$/fd; echo --; cat /proc/$$/stat"));
    ASSERT_TRUE(child);
    ::close(leaked);
    Fd out = child->take_stdout();
    std::string text = read_all(out);
    auto status = child->wait();
    ASSERT_TRUE(status && status->success());
    // The shell's own descriptors are the three standard ones, nothing of ours.
    EXPECT_EQ(text.substr(0, text.find("--\n")), "0\n1\n2\n") << text;
    // Session id (field 6 of stat) is the child's own pid.
    std::string stat = text.substr(text.rfind(')') + 2);
    // The cut was made after the last closing parenthesis, since the command name before it may
    // hold spaces. What is left starts at field 3, so these four are fields 3 to 6.
    std::istringstream fields(stat);
    std::string state, ppid, pgrp, session;
    fields >> state >> ppid >> pgrp >> session;
    EXPECT_EQ(pgrp, std::to_string(child->pid()));
    EXPECT_EQ(session, std::to_string(child->pid()));
}

TEST(Process, ChildGetsDefaultSigpipeBack) {
    // An ignored signal stays ignored across exec, so the child would inherit this unless spawn()
    // resets it.
    ignore_sigpipe();
    auto child = spawn(shell("grep SigIgn /proc/self/status"));
    ASSERT_TRUE(child);
    Fd out = child->take_stdout();
    std::string text = read_all(out);
    (void)child->wait();
    // In this hexadecimal mask signal n has bit n - 1. SIGPIPE is 13, so bit 12 (0x1000) must be
    // clear.
    unsigned long long mask = std::stoull(text.substr(text.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (13 - 1)), 0u) << text;
}

TEST(Process, KillTreeStopsGrandchildren) {
    auto child = spawn(shell("sleep 1000 & echo $!; wait"));
    ASSERT_TRUE(child);
    Fd out = child->take_stdout();
    // read_all() would not do here: the sleep holds the pipe open as well, so end of file would be
    // 1000 seconds away.
    int grandchild = std::stoi(read_line(out));
    EXPECT_TRUE(fixtures::process_running(grandchild));
    child->kill_tree();
    EXPECT_TRUE(child->reaped());
    EXPECT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(grandchild); }));
}

// A stop asks first (a child that cleans up on SIGTERM gets to), and a child
// that ignores the request is killed once the grace has passed.
TEST(Process, StopTreeAsksBeforeItKills) {
    fixtures::TempDir dir;
    std::string cleaned = (dir / "cleaned").native();
    struct Case {
        std::string trap;
        std::optional<int> code, signal;
        bool cleans;
    };
    const Case cases[] = {
        {"trap 'echo done > " + cleaned + "; exit 3' TERM", 3, std::nullopt, true},
        {"trap '' TERM", std::nullopt, SIGKILL, false},
    };
    for (const Case& c : cases) {
        // A file left by the first case would make the second look as if it had cleaned up.
        std::filesystem::remove(cleaned);
        // A shell runs its trap once the foreground command has ended, so the sleeps are kept well
        // under the 300 ms grace. "ready" is printed after the trap is set, so the stop cannot
        // come too early.
        auto child = spawn(shell(c.trap + "; echo ready; while :; do sleep 0.1; done"));
        ASSERT_TRUE(child);
        Fd out = child->take_stdout();
        ASSERT_EQ(read_line(out), "ready");
        child->stop_tree(std::chrono::milliseconds(300));
        ASSERT_TRUE(child->reaped()) << c.trap;
        auto status = child->wait();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, c.code) << c.trap;
        EXPECT_EQ(status->signal, c.signal) << c.trap;
        EXPECT_EQ(std::filesystem::exists(cleaned), c.cleans) << c.trap;
    }
}

// A child asked to die with us gets its signal when the thread that started
// it ends; one that was not asked (an editor the user keeps) lives on.
TEST(Process, ParentDeathSignalIsAskedFor) {
    // Declared outside the thread so that the handles outlive it. A failed spawn leaves its
    // optional empty, which is checked after the join, because an ASSERT inside the lambda would
    // leave only the lambda.
    std::optional<Child> bound, free;
    std::thread starter([&] {
        auto with = shell("exec sleep 1000");
        with.parent_death_signal = SIGTERM;
        if (auto c = spawn(with)) bound.emplace(std::move(*c));
        if (auto c = spawn(shell("exec sleep 1000"))) free.emplace(std::move(*c));
    });
    starter.join();
    ASSERT_TRUE(bound && free);
    ASSERT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(bound->pid()); }));
    auto status = bound->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGTERM);
    EXPECT_TRUE(fixtures::process_running(free->pid()));
    free->kill_tree();
}

TEST(Process, ExitCodesAndSignals) {
    auto code = spawn(shell("exit 7"));
    ASSERT_TRUE(code);
    auto s = code->wait();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->code, 7);
    auto killed = spawn(shell("kill -9 $$"));
    ASSERT_TRUE(killed);
    auto k = killed->wait();
    ASSERT_TRUE(k);
    // A death by signal leaves the code empty instead of giving 128 + 9 = 137, as a shell would.
    EXPECT_FALSE(k->code);
    EXPECT_EQ(k->signal, 9);
}

TEST(Process, MissingProgramFailsToSpawn) {
    SpawnRequest r;
    r.program = "/nonexistent/program";
    auto child = spawn(r);
    ASSERT_FALSE(child);
    EXPECT_EQ(os_error_text(child.error()), "No such file or directory");
}

TEST(FindProgram, OnlyAbsolutePathEntriesCount) {
    fixtures::TempDir dir;
    fixtures::write_script(dir / "tool", "true\n");
    fixtures::write_file(dir / "plain", "not executable");
    std::string abs = dir.path().string();
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // From inside the folder, the empty entry, "." and "./" would each lead to the tool if
    // relative entries counted.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_FALSE(find_program("tool", ":.:./:relative"));
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(find_program("tool", "/nonexistent:" + abs).value(), dir / "tool");
    EXPECT_FALSE(find_program("plain", abs));
    EXPECT_EQ(find_program("./x/tool", "").value(), "./x/tool");  // a path is taken as given
    EXPECT_FALSE(find_program("", abs));
}

TEST(Threads, NamesAreShortenedAndStacksSized) {
    // Linux allows 15 bytes for a thread name. "talvoru-externa" is exactly 15; "talvoru-" with
    // three two-byte é is 14, and a fourth would make 16.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"talvoru-git-in", "talvoru-git-in"},
        {"talvoru-external-wait", "talvoru-externa"},
        {"talvoru-éééééééé", "talvoru-ééé"},  // never half a character
    };
    for (const auto& c : cases) EXPECT_EQ(short_thread_name(c.in), c.out);

    auto handle = spawn_with_result({"talvoru-external-wait"}, [] {
        char name[32];
        pthread_getname_np(pthread_self(), name, sizeof name);
        pthread_attr_t attr;
        size_t stack = 0;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return std::make_pair(std::string(name), stack);
    });
    ASSERT_TRUE(handle);
    auto result = handle->join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, "talvoru-externa");
    EXPECT_GE(result->second, kDefaultStackSize);
}

TEST(Threads, AThrowingBodyYieldsNothing) {
    // An exception that left the thread's function would end the process through std::terminate;
    // here join() comes back empty instead.
    auto handle = spawn_with_result({"t"}, []() -> int { throw std::runtime_error("x"); });
    ASSERT_TRUE(handle);
    EXPECT_FALSE(handle->join());
}

TEST(Paths, XdgFoldersAndComponents) {
    setenv("XDG_DATA_HOME", "/x/data", 1);
    setenv("XDG_STATE_HOME", "relative", 1);  // ignored: not absolute
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(data_dir(), "/x/data/dev.talvoru.app");
    EXPECT_EQ(log_dir(), "/home/someone/.local/state/dev.talvoru.app/logs");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(rebuild_from_components("/a//b/./c/"), "/a/b/c");
    EXPECT_EQ(canonical("/nonexistent/x"), std::nullopt);
}

}  // namespace
