// talvoru-invoke, the built binary, run as a developer would.
#include "platform/process.hpp"
#include "tests/app/slow_conflicts.hpp"
#include "tests/app/slow_writes.hpp"
#include "tests/fixtures/fixtures.hpp"
#include "tests/fixtures/history.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#ifndef TALVORU_INVOKE_BIN
#error "TALVORU_INVOKE_BIN names the talvoru-invoke binary"
#endif

namespace {

struct Run {
    int exit_code;
    std::string out;
};

// `command` is run by the shell; stdout captured, stderr merged when asked.
// `prefix` goes before the binary (a `timeout` that bounds a run that hangs).
Run run(const std::string& args, bool merge_stderr = false, const std::string& prefix = "") {
    std::string command = prefix + std::string(TALVORU_INVOKE_BIN) + " " + args +
                          (merge_stderr ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, {}};
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Invoke, PingPrintsItsAnswer) {
    auto r = run(R"(ping '{"message":"hi"}')");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "{\"message\":\"hi\",\"backend\":\"git2\",\"version\":\"" TALVORU_VERSION "\"}\n");
}

TEST(Invoke, ExitCodes) {
    auto unknown = run("Ping '{}'", true);
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_EQ(unknown.out, "Command Ping not found\n");

    auto bad_args = run("ping '{}'", true);
    EXPECT_EQ(bad_args.exit_code, 2);
    EXPECT_EQ(bad_args.out, "invalid args `message` for command `ping`: command ping missing required key message\n");

    auto failed = run(R"(debug_emit_repo_changed '{"payload":{"repo":"/r","kinds":[],"paths":[]}}')");
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out,
              "{\"code\":\"internal\",\"message\":\"debug_emit_repo_changed is only available in debug builds\"}\n");
}

TEST(Invoke, StdinRunsRequestsInTurn) {
    auto r = run(R"(--stdin <<'EOF'
{"command":"ping","args":{"message":"a"}}
{"command":"nope","args":{}}
{"command":"cancel_operation","args":{"opId":"x"}}
EOF
)");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "{\"message\":\"a\",\"backend\":\"git2\",\"version\":\"" TALVORU_VERSION
                     "\"}\n"
                     "{\"end\":\"ping\",\"exit\":0}\n"
                     "{\"end\":\"nope\",\"exit\":2}\n"
                     "false\n"
                     "{\"end\":\"cancel_operation\",\"exit\":0}\n");
}

// A deadline too large for the clock is none; what is not a number is refused.
TEST(Invoke, DeadlineSecondsAreClampedOrRefused) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    const std::string refs = " list_refs '{\"repo\":\"" + repo.root().string() + "\"}'";
    for (std::string value : {"1e10", "inf", "1e400"}) {
        auto r = run("--deadline " + value + refs);
        EXPECT_EQ(r.exit_code, 0) << value << ": " << r.out;
        EXPECT_TRUE(r.out.starts_with("[{\"name\":")) << value << ": " << r.out;
    }
    for (std::string value : {"nan", "-1", "1s", "x"})
        EXPECT_EQ(run("--deadline " + value + refs).exit_code, 2) << value;
}

// The processes there are now, by pid.
std::vector<int> all_pids() {
    std::vector<int> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::stoi(name));
    }
    return pids;
}

// Processes whose command line mentions `text` (a test's own temporary path).
std::vector<int> processes_mentioning(const std::string& text) {
    std::vector<int> found;
    for (int pid : all_pids())
        if (fixtures::proc_file(pid, "cmdline").find(text) != std::string::npos && fixtures::process_running(pid))
            found.push_back(pid);
    return found;
}

// git status waits on a FIFO in place of info/exclude until the deadline; the
// tool answers "op.timeout" and leaves no git behind.
TEST(Invoke, TimeoutLeavesNoGitChildBehind) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    std::filesystem::path exclude = repo.root() / ".git/info/exclude";
    fixtures::make_fifo(exclude);

    auto r = run("--deadline 0.3 status '{\"repo\":\"" + repo.root().string() +
                 "\",\"opId\":\"s\",\"options\":[false,true,false]}'");
    auto left = processes_mentioning(repo.root().string());
    fixtures::release_fifo_readers(exclude);

    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "{\"code\":\"op.timeout\",\"message\":\"s took longer than 0.3 s and was stopped\"}\n");
    EXPECT_TRUE(left.empty()) << "left running: " << left.size();
}

// The gits that `parent` runs for `subcommand`. Only an exec'd git counts: a
// child not yet past its exec still shows the parent's command line.
std::vector<int> git_children(int parent, const std::string& subcommand) {
    std::vector<int> found;
    for (int pid : all_pids()) {
        std::string stat = fixtures::proc_file(pid, "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        int ppid = 0;
        fields >> state >> ppid;
        if (ppid != parent) continue;
        std::string cmdline = fixtures::proc_file(pid, "cmdline");
        std::string program = cmdline.substr(0, cmdline.find('\0'));
        bool is_git = program == "git" || program.ends_with("/git");
        if (is_git && cmdline.find(std::string(1, '\0') + subcommand + '\0') != std::string::npos &&
            fixtures::process_running(pid))
            found.push_back(pid);
    }
    return found;
}

// The tool killed outright while git fetches (the remote's upload-pack waits
// for its input's end first, so it goes when git does, as a real one would):
// the git it started ends with it instead of running on unowned.
TEST(Invoke, KilledToolTakesItsGitWithIt) {
    fixtures::TestRepo source;
    source.commit("base", "a.txt", "1\n");
    fixtures::TempDir remotes;
    std::filesystem::path bare = remotes / "remote.git";
    fixtures::git(remotes.path(), {"clone", "-q", "--bare", source.root().string(), bare.string()});
    fixtures::TestRepo repo;
    repo.git({"remote", "add", "origin", bare.string()});
    repo.git({"config", "remote.origin.uploadpack", "cat >/dev/null; git-upload-pack"});

    platform::SpawnRequest request;
    request.program = TALVORU_INVOKE_BIN;
    request.args = {"fetch", "{\"repo\":\"" + repo.root().string() +
                                 "\",\"remote\":\"origin\",\"prune\":false,\"batch\":true,\"opId\":\"f\"}"};
    request.env = platform::current_environment();
    auto tool = platform::spawn(request);
    ASSERT_TRUE(tool);
    std::vector<int> fetching;
    ASSERT_TRUE(fixtures::eventually([&] { return !(fetching = git_children(tool->pid(), "fetch")).empty(); },
                                     std::chrono::seconds(60)));
    ::kill(tool->pid(), SIGKILL);
    (void)tool->wait();

    bool ended = fixtures::eventually([&] { return !fixtures::process_running(fetching.front()); },
                                      std::chrono::seconds(60));
    for (int pid : processes_mentioning(bare.string())) ::kill(pid, SIGKILL);
    if (!ended) ::kill(fetching.front(), SIGKILL);
    EXPECT_TRUE(ended);
}

// A long-lived runner fed line by line, read line by line.
class StdinRunner {
public:
    explicit StdinRunner(const std::vector<std::string>& options) {
        platform::SpawnRequest request;
        request.program = TALVORU_INVOKE_BIN;
        request.args = options;
        request.args.push_back("--stdin");
        request.env = platform::current_environment();
        request.in = platform::Stdio::pipe;
        request.out = platform::Stdio::pipe;
        auto child = platform::spawn(request);
        if (!child) return;
        child_ = std::move(*child);
        in_ = child_.take_stdin();
        out_ = child_.take_stdout();
    }
    ~StdinRunner() {
        if (child_.pid() > 0 && !child_.reaped()) {
            ::kill(child_.pid(), SIGKILL);
            (void)child_.wait();
        }
    }
    int pid() const { return child_.pid(); }

    // The request's lines, up to its end line; empty when none came in `patience`.
    std::string ask(const std::string& command, const nlohmann::json& args, std::chrono::seconds patience) {
        (void)platform::write_all(in_, nlohmann::json{{"command", command}, {"args", args}}.dump() + "\n");
        const std::string end = "{\"end\":\"" + command + "\"";
        const auto until = std::chrono::steady_clock::now() + patience;
        std::string answer;
        while (std::chrono::steady_clock::now() < until) {
            auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline + 1);
                buffer_.erase(0, newline + 1);
                answer += line;
                if (line.starts_with(end)) return answer;
                continue;
            }
            const int fds[] = {out_.get()};
            bool ready[] = {false};
            platform::wait_readable(fds, ready, std::chrono::milliseconds(100));
            if (!ready[0]) continue;
            char chunk[4096];
            auto n = platform::read_some(out_, chunk, sizeof chunk);
            if (!n || *n == 0) break;
            buffer_.append(chunk, *n);
        }
        return {};
    }

    // Closes the runner's input: whether it then ends, with code 0, within `patience`.
    bool ends_on_input_end(std::chrono::seconds patience) {
        in_.close();
        bool ended = fixtures::eventually([&] { return !fixtures::process_running(child_.pid()); }, patience);
        if (!ended) return false;
        auto status = child_.wait();
        return status && status->code == 0;
    }

private:
    platform::Child child_;
    platform::Fd in_, out_;
    std::string buffer_;
};

// Threads of process `pid` waiting in a FIFO's open for a writer.
int threads_waiting_for_a_writer(int pid) {
    int waiting = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        if (fixtures::read_file(task.path() / "wchan") == "wait_for_partner") ++waiting;
    return waiting;
}

// A FIFO in place of any file git or libgit2 reads: one long-lived runner
// answers every request at its deadline at the latest (at once when only
// libgit2 reads the file), the stream of each ends, list_refs is answered
// after them, no thread of the runner and no git is left waiting, and the
// runner ends on its input's end.
TEST(Invoke, StdinRunnerServesOnWithAFifoInPlaceOfAnyFile) {
    struct Case {
        std::string file;     // relative to the work tree; "pack/*.idx" the pack's index
        std::string setting;  // a configuration key that names the file, outside the repository
        std::string refs;     // list_refs's error code, empty when it answers
    };
    const std::vector<Case> cases = {
        {".git/objects/info/commit-graph", "", ""},
        {".git/objects/pack/*.idx", "", "repo.corrupt_object"},
        {".git/objects/info/alternates", "", "repo.invalid"},
        {".git/packed-refs", "", "repo.invalid"},
        {".gitattributes", "", ""},
        {".git/info/attributes", "", ""},
        {".gitignore", "", ""},
        {".git/info/exclude", "", ""},
        {"attributes", "core.attributesFile", ""},
        {"excludes", "core.excludesFile", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fixtures::TestRepo repo;
        repo.commit("base", "a.txt", "1\n");
        repo.commit("next", "a.txt", "2\n");
        fixtures::write_file(repo.root() / "a.txt", "3\n");
        repo.git({"repack", "-adq"});
        repo.git({"pack-refs", "--all"});
        repo.git({"commit-graph", "write", "--reachable"});
        const std::string head = repo.rev("HEAD");
        std::filesystem::path fifo = repo.root() / c.file;
        if (!c.setting.empty()) {
            fifo = repo.base() / c.file;
            repo.git({"config", c.setting, fifo.string()});
        }
        if (c.file.ends_with("*.idx"))
            for (const auto& entry : std::filesystem::directory_iterator(repo.root() / ".git/objects/pack"))
                if (entry.path().extension() == ".idx") fifo = entry.path();
        std::filesystem::remove(fifo);
        fixtures::make_fifo(fifo);

        const std::string root = repo.root().string();
        const nlohmann::json options = {{"renames", true}, {"similarity", 50}, {"context", 3}, {"intraLine", true}};
        const std::vector<std::pair<std::string, nlohmann::json>> requests = {
            {"list_refs", {{"repo", root}}},
            {"read_blob", {{"repo", root}, {"at", {{"kind", "revision"}, {"rev", "HEAD"}}}, {"path", "a.txt"}}},
            {"walk_commits",
             {{"repo", root},
              {"scope", {{"kind", "all"}}},
              {"options", {{"pageSize", 10}, {"order", "date-topo"}}},
              {"maxPages", 1}}},
            {"diff", {{"repo", root}, {"target", {{"kind", "commit"}, {"hash", head}}}, {"options", options}}},
            {"diff", {{"repo", root}, {"target", {{"kind", "working-tree"}, {"base", "head"}}}, {"options", options}}},
            {"refresh_repository", {{"path", root}, {"dirty", true}}},
        };
        StdinRunner runner({"--deadline", "3"});
        ASSERT_GT(runner.pid(), 0);
        for (const auto& [command, args] : requests) {
            std::string answer = runner.ask(command, args, std::chrono::seconds(20));
            EXPECT_FALSE(answer.empty()) << command << " never answered";
            const bool streams = command == "walk_commits" || command == "diff";
            const bool ended = answer.find("{\"kind\":\"done\"}") != std::string::npos ||
                               answer.find("{\"kind\":\"error\"") != std::string::npos;
            EXPECT_TRUE(!streams || ended) << command << ": " << answer;
        }
        std::string refs = runner.ask("list_refs", {{"repo", root}}, std::chrono::seconds(20));
        if (c.refs.empty()) EXPECT_TRUE(refs.starts_with("[{\"name\":")) << refs;
        else EXPECT_NE(refs.find("\"code\":\"" + c.refs + "\""), std::string::npos) << refs;
        EXPECT_EQ(threads_waiting_for_a_writer(runner.pid()), 0);
        // A git stopped at its deadline is killed at the work's next look at its flag, just after the answer.
        EXPECT_TRUE(fixtures::eventually([&] { return processes_mentioning(root).empty(); }))
            << "a git still runs in " << root;
        EXPECT_TRUE(runner.ends_on_input_end(std::chrono::seconds(20)));
        fixtures::release_fifo_readers(fifo);
    }
}

// A restore and a side taken whose writes outlast the deadline and the time
// a changing command's work has after it, through the one-shot tool and
// through a --stdin process that ends on its input's end: each is answered
// once git has ended, with what it did, and leaves what git itself leaves;
// no git runs on, none was killed half way through a file. So is a clean-up
// whose first branch deletion outlasts the deadline (a reference-transaction
// hook holds git): its answer names the branch git deleted, the worktree it
// removed first, and the branch it never reached as "stopped".
TEST(Invoke, AWriteThatOutlastsItsDeadlineIsAnsweredWhenItHasEnded) {
    using app_test::SlowConflicts;
    SlowConflicts one_shot(14, "0.5", true), long_lived(14, "0.5", true), sides(24, "0.5", false);
    std::vector<std::string> side_paths = sides.slow;
    side_paths.insert(side_paths.end(), {"du.txt", "dt.txt"});
    nlohmann::json take = sides.args(side_paths);
    take["side"] = "theirs";
    const std::string stdin_line =
        nlohmann::json{{"command", "restore_conflicts"}, {"args", long_lived.args(long_lived.slow)}}.dump() + "\n";

    auto tool = [](std::vector<std::string> args, std::string input = {}) {
        return std::async(std::launch::async, [args = std::move(args), input = std::move(input)] {
            return fixtures::run(TALVORU_INVOKE_BIN, args, std::nullopt, {}, input);
        });
    };
    fixtures::TestRepo cleanup;
    cleanup.commit("base", "f.txt", "1\n");
    const std::filesystem::path hooks = cleanup.base() / "slow-hooks", held = cleanup.base() / "one-held";
    cleanup.git({"branch", "one"});
    cleanup.git({"branch", "two"});
    cleanup.git({"worktree", "add", "-q", held.string(), "one"});
    fixtures::write_script(hooks / "reference-transaction", "[ \"$1\" != prepared ] || sleep 3\n");
    cleanup.git({"config", "core.hooksPath", hooks.string()});
    const nlohmann::json doomed = {{"repo", cleanup.root().string()},
                                   {"branches",
                                    {{{"name", "one"}, {"tip", cleanup.rev("one")}, {"worktree", held.string()}},
                                     {{"name", "two"}, {"tip", cleanup.rev("two")}, {"worktree", nullptr}}}},
                                   {"opId", "d"}};

    auto restored = tool({"--deadline", "1", "restore_conflicts", one_shot.args(one_shot.slow).dump()});
    auto restored_in_turn = tool({"--deadline", "1", "--stdin"}, stdin_line);
    auto taken = tool({"--deadline", "1", "take_side", take.dump()});
    auto deleted = tool({"--deadline", "1", "delete_branches", doomed.dump()});
    const fixtures::RunResult answers[] = {restored.get(), restored_in_turn.get(), taken.get(), deleted.get()};

    EXPECT_EQ(answers[0].out, "null\n") << answers[0].err;
    EXPECT_EQ(answers[0].code, 0);
    EXPECT_EQ(answers[1].out, "null\n{\"end\":\"restore_conflicts\",\"exit\":0}\n") << answers[1].err;
    EXPECT_EQ(answers[2].out, "null\n") << answers[2].err;
    EXPECT_EQ(answers[2].code, 0);
    for (const SlowConflicts* c : {&one_shot, &long_lived, &sides})
        EXPECT_TRUE(processes_mentioning(c->smudge.string()).empty()) << "git still writes " << c->repo.root();
    EXPECT_TRUE(processes_mentioning(hooks.string()).empty()) << "git still deletes in " << cleanup.root();
    EXPECT_EQ(cleanup.git({"for-each-ref", "--format=%(refname)", "refs/heads"}), "refs/heads/main\nrefs/heads/two\n");
    EXPECT_FALSE(std::filesystem::exists(held));
    EXPECT_EQ(answers[3].out,
              R"([{"name":"one","deleted":true,"reason":null,"message":null,"worktreeRemoved":true},)"
              R"({"name":"two","deleted":false,"reason":"stopped","message":null,"worktreeRemoved":false}])"
              "\n")
        << answers[3].err;
    EXPECT_EQ(answers[3].code, 0);

    std::vector<std::string> merge = {"--literal-pathspecs", "checkout", "-m", "--"};
    merge.insert(merge.end(), one_shot.slow.begin(), one_shot.slow.end());
    EXPECT_EQ(one_shot.view(), SlowConflicts(14, "0", true).view_after({merge}));
    EXPECT_EQ(long_lived.view(), SlowConflicts(14, "0", true).view_after({merge}));
    std::vector<std::string> checkout = {"checkout", "--theirs", "--", "du.txt"}, add = {"add", "--", "du.txt"};
    checkout.insert(checkout.end(), sides.slow.begin(), sides.slow.end());
    add.insert(add.end(), sides.slow.begin(), sides.slow.end());
    EXPECT_EQ(sides.view(), SlowConflicts(24, "0", false).view_after({checkout, add, {"rm", "-q", "--", "dt.txt"}}));
}

// Every polite end, at any moment of a folder scan (its summary workers busy
// on many repositories, a second scan queued behind it): the scan is stopped
// and answered, every thread of ours ends before the process does, and the
// tool leaves with the signal's code; never a crash.
TEST(Invoke, APoliteEndDuringAScanEndsEveryThreadFirst) {
#if defined(__SANITIZE_THREAD__)
    // This ThreadSanitizer runtime holds back a signal taken by a thread
    // blocked in read() until the read returns: the runner, reading its next
    // request from an input kept open, would never take the signal.
    GTEST_SKIP() << "ThreadSanitizer delays signals to a thread in read()";
#endif
    fixtures::TempDir dir;
    fixtures::TestRepo first;
    first.commit("base", "a.txt", "1\n");
    const std::filesystem::path many = dir / "many";
    std::filesystem::create_directories(many);
    for (int i = 0; i < 120; ++i)
        std::filesystem::copy(first.root(), many / ("r" + std::to_string(i)), std::filesystem::copy_options::recursive);
    const nlohmann::json scan = {{"command", "scan_folders"},
                                 {"args",
                                  {{"folders", {many.string()}},
                                   {"options", {{"skip", nlohmann::json::array()}, {"maxDepth", 2}}},
                                   {"opId", "s"}}}};
    int round = 0;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        for (int after_ms : {0, 20, 100, 300}) {
            SCOPED_TRACE(testing::Message() << "signal " << signal << " after " << after_ms << " ms");
            platform::SpawnRequest request;
            request.program = TALVORU_INVOKE_BIN;
            request.args = {"--data-dir", (dir / ("data" + std::to_string(round++))).string(), "--stdin"};
            request.env = platform::current_environment();
            request.in = request.out = platform::Stdio::pipe;
            auto tool = platform::spawn(request);
            ASSERT_TRUE(tool);
            platform::Fd in = tool->take_stdin(), out = tool->take_stdout();
            (void)platform::write_all(in, scan.dump() + "\n" + scan.dump() + "\n");
            std::string printed;
            char chunk[4096];
            while (printed.empty()) {  // the scan's first instalment: it is under way
                auto n = platform::read_some(out, chunk, sizeof chunk);
                if (!n || *n == 0) break;
                printed.append(chunk, *n);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
            ::kill(tool->pid(), signal);
            while (auto n = platform::read_some(out, chunk, sizeof chunk)) {
                if (*n == 0) break;
                printed.append(chunk, *n);
            }
            auto status = tool->wait();
            ASSERT_TRUE(status);
            EXPECT_EQ(status->code, 128 + signal) << "ended by signal " << status->signal.value_or(0);
            EXPECT_EQ(printed.find("op.timeout"), std::string::npos) << printed.substr(printed.size() - 300);
            EXPECT_TRUE(processes_mentioning(many.string()).empty()) << "git still runs";
        }
}

// An answer that cannot be written (the reader of the tool's output is gone:
// `| head`, a test that stopped reading) is a failure: the tool stops its
// work as at any other end and exits 141 at once, one-shot or with requests
// still to come on its open input.
TEST(Invoke, AClosedOutputEndsTheToolAtOnce) {
    fixtures::TestRepo repo;
    for (int i = 0; i < 40; ++i) repo.commit("c" + std::to_string(i), "a.txt", std::to_string(i) + "\n");
    const nlohmann::json walk = {{"repo", repo.root().string()},
                                 {"scope", {{"kind", "all"}}},
                                 {"options", {{"pageSize", 1}, {"order", "lazy"}}},
                                 {"maxPages", 64}};
    for (bool from_stdin : {false, true}) {
        SCOPED_TRACE(from_stdin ? "--stdin" : "one-shot");
        platform::SpawnRequest request;
        request.program = TALVORU_INVOKE_BIN;
        request.env = platform::current_environment();
        request.out = platform::Stdio::pipe;
        if (from_stdin) {
            request.args = {"--stdin"};
            request.in = platform::Stdio::pipe;
        } else {
            request.args = {"walk_commits", walk.dump()};
        }
        auto tool = platform::spawn(request);
        ASSERT_TRUE(tool);
        platform::Fd in = tool->take_stdin();
        { platform::Fd gone = tool->take_stdout(); }  // nobody reads from here on
        if (from_stdin) {
            const std::string line = nlohmann::json{{"command", "walk_commits"}, {"args", walk}}.dump() + "\n";
            (void)platform::write_all(in, line + line);
        }
        auto status = tool->wait();  // the input stays open: only the closed output ends it
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 141) << "ended by signal " << status->signal.value_or(0);
    }
}

// SIGTERM, SIGINT or SIGHUP while a write runs (a logout, a shutdown, Ctrl+C):
// the tool ends the way its input's end ends it. The write runs to its end and
// is answered, no git is left running, and the repository is what git itself
// leaves; the exit code tells the signal.
TEST(Invoke, APoliteSignalLetsAWriteThatHasBegunEnd) {
    using app_test::SlowConflicts;
    struct Case {
        int signal;
        bool from_stdin;
        bool take_side;  // else a restore
    };
    for (const Case& c : {Case{SIGTERM, false, false}, Case{SIGINT, true, false}, Case{SIGHUP, false, true}}) {
        SCOPED_TRACE(c.signal);
        SlowConflicts conflicts(5, "0.5", !c.take_side);
        const std::filesystem::path started = conflicts.repo.base() / "smudge-started";
        fixtures::write_script(conflicts.smudge, "touch '" + started.string() + "'\nsleep 0.5\ncat\n");
        nlohmann::json args = conflicts.args(conflicts.slow);
        if (c.take_side) args["side"] = "theirs";
        const std::string command = c.take_side ? "take_side" : "restore_conflicts";

        platform::SpawnRequest request;
        request.program = TALVORU_INVOKE_BIN;
        request.env = platform::current_environment();
        request.out = platform::Stdio::pipe;
        if (c.from_stdin) {
            request.args = {"--stdin"};
            request.in = platform::Stdio::pipe;
        } else {
            request.args = {command, args.dump()};
        }
        auto tool = platform::spawn(request);
        ASSERT_TRUE(tool);
        platform::Fd in = tool->take_stdin(), out = tool->take_stdout();
        if (c.from_stdin)
            (void)platform::write_all(in, nlohmann::json{{"command", command}, {"args", args}}.dump() + "\n");
        ASSERT_TRUE(fixtures::eventually([&] { return std::filesystem::exists(started); }, std::chrono::seconds(30)));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // a file or two written, more to come
        ::kill(tool->pid(), c.signal);
        auto status = tool->wait();
        std::string printed;
        char chunk[4096];
        while (auto n = platform::read_some(out, chunk, sizeof chunk)) {
            if (*n == 0) break;
            printed.append(chunk, *n);
        }

        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 128 + c.signal);
        EXPECT_TRUE(printed.starts_with("null\n")) << printed;
        EXPECT_TRUE(processes_mentioning(conflicts.smudge.string()).empty()) << "git still writes";
        std::vector<std::vector<std::string>> git_did;
        if (c.take_side) {
            std::vector<std::string> checkout = {"checkout", "--theirs", "--"}, add = {"add", "--"};
            checkout.insert(checkout.end(), conflicts.slow.begin(), conflicts.slow.end());
            add.insert(add.end(), conflicts.slow.begin(), conflicts.slow.end());
            git_did = {checkout, add};
        } else {
            std::vector<std::string> merge = {"--literal-pathspecs", "checkout", "-m", "--"};
            merge.insert(merge.end(), conflicts.slow.begin(), conflicts.slow.end());
            git_did = {merge};
        }
        EXPECT_EQ(conflicts.view(), SlowConflicts(5, "0", !c.take_side).view_after(git_did));
    }
}

// The polite ends of the tool: the one-shot tool, a --stdin runner.
struct PoliteEnd {
    int signal;
    bool from_stdin;
    const char* name;
};
constexpr PoliteEnd kPoliteEnds[] = {
    {SIGTERM, false, "SIGTERM one-shot"}, {SIGINT, true, "SIGINT --stdin"}, {SIGHUP, false, "SIGHUP one-shot"}};

// How the tool ended and what it printed; `hung` when it had to be killed.
struct Ended {
    std::optional<int> code;
    std::string printed;
    bool hung = false;
};

// Runs `write`'s command in the tool and sends `end`'s signal once git is held
// where `write` holds it.
Ended end_while_held(const app_test::SlowWrite& write, const PoliteEnd& end) {
    platform::SpawnRequest request;
    request.program = TALVORU_INVOKE_BIN;
    request.env = write.environment();
    request.out = platform::Stdio::pipe;
    if (end.from_stdin) {
        request.args = {"--stdin"};
        request.in = platform::Stdio::pipe;
    } else {
        request.args = {write.command(), write.args().dump()};
    }
    auto tool = platform::spawn(request);
    if (!tool) return {std::nullopt, {}, true};
    platform::Fd in = tool->take_stdin(), out = tool->take_stdout();
    if (end.from_stdin)
        (void)platform::write_all(in,
                                  nlohmann::json{{"command", write.command()}, {"args", write.args()}}.dump() + "\n");
    auto printed = std::async(std::launch::async, [&out] {
        std::string text;
        char chunk[4096];
        while (auto n = platform::read_some(out, chunk, sizeof chunk)) {
            if (*n == 0) break;
            text.append(chunk, *n);
        }
        return text;
    });
    Ended ended;
    // Generous guards for a loaded machine; none of them is what a row checks.
    if (fixtures::eventually([&] { return write.held(); }, std::chrono::seconds(120))) ::kill(tool->pid(), end.signal);
    else ended.hung = true;
    write.release();
    if (!fixtures::eventually([&] { return !fixtures::process_running(tool->pid()); }, std::chrono::seconds(120))) {
        ::kill(tool->pid(), SIGKILL);
        ended.hung = true;
    }
    auto status = tool->wait();
    if (status) ended.code = status->code;
    ended.printed = printed.get();
    return ended;
}

// The answer among the lines the tool printed for one request: the command's
// one line, or what its stream carried (a pull's outcome before its "done", or
// the error the stream ended with, which is then the answer too); a --stdin
// runner's end line after it, exit 1 for an error.
std::optional<nlohmann::json> printed_answer(const std::string& printed, const std::string& command, bool from_stdin) {
    std::vector<nlohmann::json> lines;
    std::istringstream text(printed);
    for (std::string line; std::getline(text, line);) {
        auto json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_discarded()) return std::nullopt;
        lines.push_back(std::move(json));
    }
    std::optional<nlohmann::json> end;
    if (from_stdin && !lines.empty()) {
        end = lines.back();
        lines.pop_back();
    }
    std::optional<nlohmann::json> answer;
    const std::size_t n = lines.size();
    if (n == 1) answer = lines[0];
    else if (n >= 2 && lines[n - 1] == nlohmann::json{{"kind", "done"}} && lines[n - 2]["data"]["kind"] == "outcome")
        answer = lines[n - 2]["data"]["outcome"];
    else if (n >= 2 && lines[n - 2] == nlohmann::json{{"kind", "error"}, {"error", lines[n - 1]}})
        answer = lines[n - 1];
    if (!answer || !from_stdin) return answer;
    const bool failed = answer->is_object() && answer->contains("code");
    if (end != nlohmann::json{{"end", command}, {"exit", failed ? 1 : 0}}) return std::nullopt;
    return answer;
}

// A list's order is the listing's; what it holds is the answer.
nlohmann::json sorted(nlohmann::json answer) {
    if (answer.is_array()) std::sort(answer.begin(), answer.end());
    return answer;
}

// Every command that writes, ended by each polite end while its git writes
// several files, each held a while by a smudge filter (for worktree_prune, while
// a stand-in git holds git's prune): the tool waits for git, prints the
// command's answer and exits with the signal's code, no git is left, and the
// repository is what git leaves when it does the whole command itself: no
// file half written, no index.lock, no rebase in progress that never began.
TEST(Invoke, EveryPoliteEndLetsEveryGitWriteEnd) {
    using app_test::SlowWrite;
    struct Row {
        std::string name;
        int signal;
        Ended ended;
        std::optional<nlohmann::json> printed;
        bool git_left;
        std::string view;
        SlowWrite::Done done;
    };
    std::vector<std::future<Row>> rows;
    for (const std::string& row : SlowWrite::rows())
        for (const PoliteEnd& end : kPoliteEnds)
            rows.push_back(std::async(std::launch::async, [row, end] {
                SlowWrite write(row, SlowWrite::Hold::writing);
                Ended ended = end_while_held(write, end);
                auto printed = printed_answer(ended.printed, write.command(), end.from_stdin);
                bool left = !processes_mentioning(write.hold_program()).empty();
                std::string view = write.view();
                return Row{row + ", " + end.name, end.signal, ended, printed, left, view, write.done_by_git()};
            }));
    for (auto& future : rows) {
        Row row = future.get();
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.ended.hung) << "held: " << row.ended.printed;
        EXPECT_EQ(row.ended.code, 128 + row.signal);
        ASSERT_TRUE(row.printed) << row.ended.printed;
        EXPECT_EQ(sorted(*row.printed), sorted(row.done.answer)) << row.ended.printed;
        EXPECT_FALSE(row.git_left) << "git still writes";
        EXPECT_EQ(row.view, row.done.view);
    }
}

// Each polite end while a command's git runs before its write begins (a pull's
// fetch, the status a stash's apply reads first): git is stopped there, the
// command answers "op.cancelled" (a stream ends with it), never "op.timeout"
// for a deadline that did not pass, and the repository is as it was.
TEST(Invoke, APoliteEndBeforeTheWriteCancelsTheCommand) {
    using app_test::SlowWrite;
    const nlohmann::json cancelled = {{"code", "op.cancelled"}, {"message", "operation cancelled"}};
    // The stream's text, and what git left once stopped.
    auto stopped_in_fetch = [](const SlowWrite& write) {
        std::string head = fixtures::git(write.args()["repo"].get<std::string>(), {"rev-parse", "HEAD"});
        head.pop_back();
        return nlohmann::json{{"code", "op.cancelled"},
                              {"message", "The operation was cancelled"},
                              {"detail", "git was stopped; the repository now has HEAD at " + head +
                                             " on main, nothing changed in its files"}};
    };
    struct Row {
        std::string name;
        int signal;
        Ended ended;
        std::optional<nlohmann::json> printed;
        nlohmann::json answer;
        bool git_left;
        std::string view, before;
    };
    std::vector<std::future<Row>> rows;
    for (const std::string& command : SlowWrite::rows_with_a_run_before_the_write())
        for (const PoliteEnd& end : kPoliteEnds)
            rows.push_back(std::async(std::launch::async, [&, command, end] {
                SlowWrite write(command, SlowWrite::Hold::before_writing);
                Ended ended = end_while_held(write, end);
                return Row{command + ", " + end.name,
                           end.signal,
                           ended,
                           printed_answer(ended.printed, command, end.from_stdin),
                           command == "pull" ? stopped_in_fetch(write) : cancelled,
                           !processes_mentioning(write.hold_program()).empty(),
                           write.view(),
                           write.view_before()};
            }));
    for (auto& future : rows) {
        Row row = future.get();
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.ended.hung) << "held: " << row.ended.printed;
        EXPECT_EQ(row.ended.code, 128 + row.signal);
        EXPECT_EQ(row.printed, row.answer) << row.ended.printed;
        EXPECT_FALSE(row.git_left) << "git still runs";
        EXPECT_EQ(row.view, row.before);
    }
}

// Bytes written to a pipe that its reader has not read yet.
int unread(const platform::Fd& pipe) {
    int bytes = 0;
    return ::ioctl(pipe.get(), FIONREAD, &bytes) == 0 ? bytes : -1;
}

// What a spawned tool printed on one of its pipes, read to its end.
std::future<std::string> drained(platform::Fd fd) {
    return std::async(std::launch::async, [fd = std::move(fd)] {
        std::string text;
        char chunk[65536];
        while (auto n = platform::read_some(fd, chunk, sizeof chunk)) {
            if (*n == 0) break;
            text.append(chunk, *n);
        }
        return text;
    });
}

// A --stdin runner given `lines` and ended by `signal` once it has read them
// all from its input and `ready` holds for what it printed.
struct PoliteEndOfRunner {
    std::optional<int> code;
    std::string printed, logged;
};
PoliteEndOfRunner end_runner(int signal, const std::vector<std::string>& env, const std::string& lines,
                             const std::function<bool(const std::string& printed)>& ready) {
    platform::SpawnRequest request;
    request.program = TALVORU_INVOKE_BIN;
    request.args = {"--stdin"};
    request.env = env;
    request.env.push_back("TALVORU_LOG=info");
    request.in = request.out = request.err = platform::Stdio::pipe;
    auto tool = platform::spawn(request);
    if (!tool) return {};
    platform::Fd in = tool->take_stdin();
    platform::Fd out = tool->take_stdout();
    auto logged = drained(tool->take_stderr());
    std::string printed;
    auto writer = std::async(std::launch::async, [&] {
        platform::block_sigpipe_on_this_thread();
        (void)platform::write_all(in, lines);
    });
    auto all_read = [&] {
        return writer.wait_for(std::chrono::seconds(0)) == std::future_status::ready && unread(in) == 0;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(all_read() && ready(printed)) && std::chrono::steady_clock::now() < until) {
        const int fds[] = {out.get()};
        bool readable[] = {false};
        platform::wait_readable(fds, readable, std::chrono::milliseconds(1));
        char chunk[65536];
        if (readable[0])
            if (auto n = platform::read_some(out, chunk, sizeof chunk); n && *n > 0) printed.append(chunk, *n);
    }
    ::kill(tool->pid(), signal);
    writer.wait();
    auto rest = drained(std::move(out));
    if (rest.wait_for(std::chrono::seconds(120)) != std::future_status::ready) ::kill(tool->pid(), SIGKILL);
    PoliteEndOfRunner ended;
    if (auto status = tool->wait(); status) ended.code = status->code;
    ended.printed = printed + rest.get();
    ended.logged = logged.get();
    return ended;
}

// A request line of megabytes taken by the runner as a polite end comes (the
// end stops the runtime while the line is parsed): it is answered before the
// runner exits, with its answer or with why it did not run. A line the end
// came before is not taken, and the log says so.
TEST(Invoke, APoliteEndAnswersTheRequestItHasTaken) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    nlohmann::json paths = nlohmann::json::array();
    for (int i = 0; i < 120000; ++i) paths.push_back("missing/folder/file-" + std::to_string(i) + ".txt");
    const std::string line = nlohmann::json{{"command", "stage_paths"},
                                            {"args", {{"repo", repo.root().string()}, {"paths", paths}, {"opId", "s"}}}}
                                 .dump() +
                             "\n";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        PoliteEndOfRunner ended = end_runner(signal, platform::current_environment(), line,
                                             [](const std::string&) { return true; });
        EXPECT_EQ(ended.code, 128 + signal);
        if (ended.logged.find("is not taken") != std::string::npos) continue;
        // The end may come while the runner still takes in the line's last
        // bytes: then no request was in hand, and none is owed an answer.
        if (ended.printed.empty() && ended.logged.find("no request from now on") != std::string::npos) {
            EXPECT_NE(ended.logged.find("answering=false"), std::string::npos) << ended.logged.substr(0, 2000);
            continue;
        }
        std::vector<std::string> printed;
        std::istringstream text(ended.printed);
        for (std::string printed_line; std::getline(text, printed_line);) printed.push_back(printed_line);
        ASSERT_EQ(printed.size(), 2u) << ended.printed << ended.logged.substr(0, 2000);
        EXPECT_TRUE(nlohmann::json::parse(printed[0], nullptr, false).is_object()) << printed[0];
        EXPECT_TRUE(printed[1].starts_with(R"({"end":"stage_paths","exit":)")) << printed[1];
    }
}

// A kept walk whose git ignores SIGTERM (a git first on PATH that traps it,
// and the loop it runs): each polite end leaves no process of it behind.
TEST(Invoke, APoliteEndLeavesNoGitThatIgnoresSigterm) {
#if defined(__SANITIZE_THREAD__)
    // The runner reads its next request from an input kept open: this
    // ThreadSanitizer runtime would hold the signal back until that read
    // returns (as for the scan's polite end above).
    GTEST_SKIP() << "ThreadSanitizer delays signals to a thread in read()";
#endif
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    repo.commit("next", "a.txt", "2\n");
    fixtures::TempDir dir;
    const std::filesystem::path bin = dir / "bin";
    auto git = platform::find_program("git");
    ASSERT_TRUE(git);
    fixtures::write_script(bin / "git", "trap '' TERM\ncase \"$*\" in *'rev-list --stdin'*) echo $('" + git->string() +
                                            "' rev-parse HEAD); while :; do sleep 1; done;; esac\nexec '" +
                                            git->string() + "' \"$@\"\n");
    std::vector<std::string> env;
    for (std::string entry : platform::current_environment())
        env.push_back(entry.starts_with("PATH=") ? "PATH=" + bin.string() + ":" + entry.substr(5) : entry);
    const nlohmann::json walk = {{"repo", repo.root().string()},
                                 {"scope", {{"kind", "all"}}},
                                 {"options", {{"pageSize", 10}, {"order", "lazy"}, {"filter", {{"paths", {"a.txt"}}}}}},
                                 {"maxPages", 1},
                                 {"opId", "walk"}};
    const std::string line = nlohmann::json{{"command", "walk_commits"}, {"args", walk}}.dump() + "\n";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        PoliteEndOfRunner ended = end_runner(signal, env, line, [](const std::string& printed) {
            return printed.find(R"({"end":"walk_commits")") != std::string::npos;
        });
        EXPECT_EQ(ended.code, 128 + signal);
        EXPECT_NE(ended.printed.find(R"({"end":"walk_commits","exit":0})"), std::string::npos) << ended.printed;
        const bool none_left = fixtures::eventually([&] { return processes_mentioning(bin.string()).empty(); });
        for (int pid : processes_mentioning(bin.string())) ::kill(-pid, SIGKILL);
        EXPECT_TRUE(none_left) << "a git of ours outlived the end\n" << ended.logged.substr(0, 3000);
    }
}

}  // namespace

// A polite end while a range diff with renames streams its pages (8,000
// deleted files against 8,000 added ones, every one paired and given its
// hunks): the stop reaches the diff mid-way, so the tool is gone within the
// end's wait, no thread left. The signal goes once the first page is out, not
// after a fixed time: the pairing alone now takes well under a second.
TEST(Invoke, APoliteEndStopsADiffThatDetectsRenames) {
    fixtures::TestRepo repo;
    fixtures::HistCommit old_side{"old"}, new_side{"new"};
    for (int i = 0; i < 8000; ++i) {
        std::string text = "file " + std::to_string(i) + "\n";
        for (int j = 0; j < 12; ++j) text += "common line " + std::to_string((i * 7 + j) % 300) + "\n";
        old_side.files["a/f" + std::to_string(i) + ".c"] = text;
        new_side.files["b/g" + std::to_string(i) + ".c"] = text + "one more\n";
    }
    auto ids = fixtures::import_history(repo, {{old_side, new_side}, {}});
    const nlohmann::json args = {
        {"repo", repo.root().string()},
        {"target", {{"kind", "commits"}, {"from", ids.at("old")}, {"to", ids.at("new")}}},
        {"options", {{"renames", true}, {"similarity", 50}, {"context", 3}, {"intraLine", true}}}};
    fixtures::TempDir dir;
    platform::SpawnRequest request;
    request.program = TALVORU_INVOKE_BIN;
    request.args = {"--data-dir", (dir / "data").string(), "diff", args.dump()};
    request.env = platform::current_environment();
    request.env.push_back("TALVORU_LOG=info");
    request.out = request.err = platform::Stdio::pipe;
    auto tool = platform::spawn(request);
    ASSERT_TRUE(tool);
    platform::Fd out = tool->take_stdout();
    auto logged = drained(tool->take_stderr());
    std::string first;
    char chunk[4096];
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         first.empty() && std::chrono::steady_clock::now() < until;) {
        const int fds[] = {out.get()};
        bool readable[] = {false};
        platform::wait_readable(fds, readable, std::chrono::milliseconds(5));
        if (readable[0])
            if (auto n = platform::read_some(out, chunk, sizeof chunk); n && *n > 0) first.append(chunk, *n);
    }
    auto signalled = std::chrono::steady_clock::now();
    ::kill(tool->pid(), SIGTERM);
    auto printed = drained(std::move(out));
    // The output closes when the tool is gone; one that hangs is killed.
    if (printed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) ::kill(tool->pid(), SIGKILL);
    auto took = std::chrono::steady_clock::now() - signalled;
    auto status = tool->wait();
    ASSERT_TRUE(status);
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    std::string log = logged.get();
    EXPECT_EQ(log.find("leaving without cleaning up"), std::string::npos) << log;
    std::string text = first + printed.get();
    EXPECT_NE(text.find("op.cancelled"), std::string::npos) << text.substr(0, 300);
}
