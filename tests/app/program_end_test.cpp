// The program's end while a command runs: what the window does once it is
// closed and talvoru-invoke once it has its answer, ops::end_running_work.
#include "app/ops.hpp"
#include "app/program_end.hpp"
#include "app/runtime.hpp"
#include "platform/process.hpp"
#include "dispatch_harness.hpp"
#include "tests/app/slow_conflicts.hpp"

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

using app_test::Json;
using app_test::SlowConflicts;

// A restore that has begun writing when the program ends: the end returns
// once git has written every file, the request has its answer by then, and
// the repository is what git itself leaves.
TEST(ProgramEnd, WaitsForAWriteThatHasBegunToEnd) {
    app_test::Backend b;
    SlowConflicts c(4, "0.5", true);
    const std::filesystem::path started = c.repo.base() / "smudge-started";
    fixtures::write_script(c.smudge, "touch '" + started.string() + "'\nsleep 0.5\ncat\n");

    auto sent = b.send("restore_conflicts", c.args(c.slow));
    ASSERT_TRUE(fixtures::eventually([&] { return std::filesystem::exists(started); }));
    app::ops::end_running_work(*b.state, app::ops::kEndWait);
    ASSERT_TRUE(sent.responder->answered()) << "the end did not wait for the write";
    const std::string view = c.view();

    auto answer = sent.responder->wait();
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, Json(nullptr));
    std::vector<std::string> merge = {"--literal-pathspecs", "checkout", "-m", "--"};
    merge.insert(merge.end(), c.slow.begin(), c.slow.end());
    EXPECT_EQ(view, SlowConflicts(4, "0", true).view_after({merge}));
}

// A walk of 64 instalments by paths, its git held as it starts: the end stops
// it, and the walk answers "op.cancelled" and ends its stream with it, not
// "op.timeout" for a deadline of 1920 s that never passed.
TEST(ProgramEnd, AWalkItStopsIsCancelled) {
    app_test::Backend b;
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    const std::filesystem::path started = repo.base() / "started", held_git = repo.base() / "held-git";
    auto git = platform::find_program("git");
    ASSERT_TRUE(git);
    fixtures::write_script(held_git, "case \"$*\" in *'rev-list --stdin'*) touch '" + started.string() +
                                         "'; sleep 60;; esac\nexec '" + git->string() + "' \"$@\"\n");
    b.state->git_program.set(held_git);

    auto channel = std::make_shared<app_test::RecordingChannel>();
    const Json args = {{"repo", repo.root().string()},
                       {"scope", {{"kind", "all"}}},
                       {"options", {{"pageSize", 100}, {"order", "date-topo"}, {"filter", {{"paths", {"a.txt"}}}}}},
                       {"maxPages", 64},
                       {"opId", "walk"},
                       {"onPage", {{"__channel__", 1}}}};
    auto sent = b.send("walk_commits", args, channel);
    ASSERT_TRUE(fixtures::eventually([&] { return std::filesystem::exists(started); }));
    app::ops::end_running_work(*b.state, app::ops::kEndWait);

    const Json cancelled = app_test::error_json("op.cancelled", "The operation was cancelled");
    auto answer = sent.responder->wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value, cancelled);
    EXPECT_EQ(channel->wait_terminal(), (std::vector<Json>{Json{{"kind", "error"}, {"error", cancelled}}}));
}

// A merge stopped by the program's end before its git started says so, and
// nothing is read to say what the repository now is: the status that would
// read it here takes 30 s.
TEST(ProgramEnd, AStopBeforeGitSaysNoGitStarted) {
    app_test::Backend b;
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    const std::filesystem::path slow_status = repo.base() / "slow-status-git";
    auto git = platform::find_program("git");
    ASSERT_TRUE(git);
    fixtures::write_script(slow_status,
                           "case \"$*\" in *status*) sleep 30;; esac\nexec '" + git->string() + "' \"$@\"\n");
    b.state->git_program.set(slow_status);

    app::ops::end_running_work(*b.state, app::ops::kEndWait);
    auto answer = b.call("merge",
                         {{"repo", repo.root().string()}, {"rev", "HEAD"}, {"mode", "default"}, {"opId", "m"}});
    Json stopped = app_test::error_json("op.cancelled", "operation cancelled");
    stopped["detail"] = "git was not started; nothing changed in the repository";
    EXPECT_EQ(answer.value, stopped);
}

// A request that reaches the dispatcher once the end has stopped the runtime
// (a line talvoru-invoke had taken, a click the window had passed on) is
// answered with why it did not run: a typed command, a stream, a database
// command alike.
TEST(ProgramEnd, ARequestAfterTheEndIsAnsweredWithWhyItDidNotRun) {
    app_test::Backend b;
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    ASSERT_TRUE(app::end_program(*b.state, std::chrono::milliseconds(300)));
    const std::string root = repo.root().string();
    const std::vector<std::pair<std::string, Json>> requests = {
        {"list_refs", {{"repo", root}, {"opId", "r"}}},
        {"diff",
         {{"repo", root},
          {"target", {{"kind", "working-tree"}, {"base", "head"}}},
          {"options", Json::parse(R"({"renames":true,"similarity":50,"context":3,"intraLine":true})")},
          {"opId", "d"},
          {"onPage", {{"__channel__", 1}}}}},
        {"list_repositories", Json::object()},
    };
    for (const auto& [command, args] : requests) {
        SCOPED_TRACE(command);
        auto answer = b.call(command, args, std::make_shared<app_test::RecordingChannel>());
        EXPECT_EQ(answer.value,
                  app_test::error_json("internal", command + " failed: " + std::string(app::kAbandonedText)));
    }
}

// The threads of this process that still run, by id, with their names: a
// thread joined a moment ago may still be listed, dead.
std::map<int, std::string> threads_now() {
    std::map<int, std::string> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
        if (state == 'Z' || state == 'X' || state == 'x') continue;
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        out[std::stoi(task.path().filename().string())] = name;
    }
    return out;
}

std::string names(const std::map<int, std::string>& threads) {
    std::string out;
    for (const auto& [id, name] : threads) out += fmt::format("{} {}\n", id, name);
    return out;
}

// The children of this process that still run, by pid.
std::vector<int> children_running() {
    std::vector<int> found;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = fixtures::proc_file(std::stoi(name), "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state, ppid;
        fields >> state >> ppid;
        if (ppid == self && state != "Z" && state != "X") found.push_back(std::stoi(name));
    }
    return found;
}

// What the starters work on, made once: two repositories with a change in the
// work tree, one whose last commit renames 300 changed files, a folder of
// twelve repositories to scan, a git whose path walks print the first commit
// and then stay, and one that does the same deaf to SIGTERM.
struct Grounds {
    fixtures::TestRepo a, b, renames;
    fixtures::TempDir folder, bin;
    std::filesystem::path held_git = bin.path() / "git", deaf_git = bin.path() / "deaf-git";

    Grounds() {
        for (const auto* repo : {&a, &b}) {
            repo->commit("base", "a.txt", "1\n");
            repo->write("a.txt", "2\n");
        }
        for (int i = 0; i < 300; ++i) renames.write(fmt::format("old/f{}.txt", i), fmt::format("{}\n{}", i, body()));
        renames.git({"add", "-A"});
        renames.git({"commit", "-q", "-m", "one"});
        renames.git({"mv", "old", "new"});
        for (int i = 0; i < 300; i += 2)
            renames.write(fmt::format("new/f{}.txt", i), fmt::format("{}\nmore\n{}", i, body()));
        renames.git({"add", "-A"});
        renames.git({"commit", "-q", "-m", "two"});
        for (int i = 0; i < 12; ++i) {
            auto path = folder.path() / fmt::format("r{}", i);
            std::filesystem::create_directories(path);
            fixtures::git(path, {"init", "-q", "-b", "main"});
            fixtures::git(path, {"commit", "-q", "--allow-empty", "-m", "first"});
        }
        auto git = platform::find_program("git");
        const std::string held = "case \"$*\" in *'rev-list --stdin'*) echo $('" + git->string() +
                                 "' rev-parse HEAD); exec sleep 600;; esac\nexec '" + git->string() + "' \"$@\"\n";
        fixtures::write_script(held_git, held);
        fixtures::write_script(deaf_git, "trap '' TERM\n" + held);
    }
    static std::string body() {
        std::string text;
        for (int line = 0; line < 40; ++line) text += fmt::format("line {} of a file worth comparing\n", line);
        return text;
    }
};

using Sent = app_test::Backend::Sent;

// Holds every blocking thread of the back end (4) until the end stops the
// runtime: what is sent next waits in the queue past the end's wait for
// running work, and runs among what the stop finds left.
void hold_blocking_threads(app_test::Backend& b) {
    auto running = std::make_shared<std::atomic<int>>(0);
    app::Runtime* runtime = b.state->runtime.get();
    for (int i = 0; i < 4; ++i)
        runtime->spawn_blocking(
            [running, runtime] {
                ++*running;
                fixtures::eventually([&] { return runtime->stopped(); });
            },
            {});
    ASSERT_TRUE(fixtures::eventually([&] { return running->load() == 4; }));
}

// Sent behind held blocking threads, and given time to queue its task.
Sent queued(app_test::Backend& b, const std::string& command, Json args) {
    hold_blocking_threads(b);
    Sent sent = b.send(command, std::move(args));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return sent;
}

Json path_walk(const fixtures::TestRepo& repo) {
    return Json{{"repo", repo.root().string()},
                {"scope", {{"kind", "all"}}},
                {"options", {{"pageSize", 10}, {"order", "lazy"}, {"filter", {{"paths", {"a.txt"}}}}}},
                {"maxPages", 1},
                {"opId", "walk"},
                {"onPage", {{"__channel__", 1}}}};
}

// A streaming command run to its answer.
void streamed(app_test::Backend& b, const std::string& command, Json args) {
    auto channel = std::make_shared<app_test::RecordingChannel>();
    auto answer = b.call(command, std::move(args), channel);
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    channel->wait_terminal();
}

Json diff_of(const fixtures::TestRepo& repo, Json target) {
    return Json{{"repo", repo.root().string()},
                {"target", std::move(target)},
                {"options", Json::parse(R"({"renames":true,"similarity":50,"context":3,"intraLine":true})")},
                {"opId", "diff"},
                {"onPage", {{"__channel__", 1}}}};
}

// Whatever a command started, the end leaves no thread of it and no child
// process, whatever the child does with SIGTERM: the threads after
// end_program are those before start-up. The commands that stop or free
// in a queued task what they took out of the state are sent while every
// blocking thread is busy until the end stops the runtime, and are answered
// all the same. The end's limit is shorter than git's grace after SIGTERM.
TEST(ProgramEnd, LeavesNoThreadOfItsOwn) {
    Grounds g;
    const std::string a = g.a.root().string(), b_root = g.b.root().string();
    struct Starter {
        const char* label;
        std::function<std::vector<Sent>(app_test::Backend&)> start;
    };
    auto call = [](app_test::Backend& b, const std::string& command, Json args) {
        auto answer = b.call(command, std::move(args));
        EXPECT_TRUE(answer.ok) << command << " " << answer.value.dump();
    };
    auto kept_path_walk = [&](app_test::Backend& b, const std::filesystem::path& git) {
        b.state->git_program.set(git);
        streamed(b, "walk_commits", path_walk(g.a));
    };
    const std::vector<Starter> starters = {
        {"close_repository queued",
         [&](auto& b) {
             call(b, "watch_repository", {{"root", a}});
             return std::vector{queued(b, "close_repository", {{"root", a}})};
         }},
        {"unwatch_folder queued",
         [&](auto& b) {
             call(b, "watch_folder", {{"roots", {a}}});
             return std::vector{queued(b, "unwatch_folder", Json::object())};
         }},
        {"watch_folder replacing its roots queued",
         [&](auto& b) {
             call(b, "watch_folder", {{"roots", {a}}});
             return std::vector{queued(b, "watch_folder", {{"roots", {b_root}}})};
         }},
        {"watch_repository replacing the watcher queued",
         [&](auto& b) {
             call(b, "watch_repository", {{"root", a}});
             return std::vector{queued(b, "watch_repository", {{"root", b_root}})};
         }},
        {"close_walk of a kept path walk queued",
         [&](auto& b) {
             kept_path_walk(b, g.held_git);
             return std::vector{queued(b, "close_walk", {{"walkId", "walk-1"}})};
         }},
        {"open_repository and its record queued",
         [&](auto& b) {
             return std::vector{queued(b, "open_repository", {{"path", a}, {"opId", "open"}})};
         }},
        {"working-tree diff",
         [&](auto& b) {
             streamed(b, "diff", diff_of(g.a, {{"kind", "working-tree"}, {"base", "head"}}));
             return std::vector<Sent>{};
         }},
        {"commit diff",
         [&](auto& b) {
             streamed(b, "diff", diff_of(g.renames, {{"kind", "commit"}, {"hash", "HEAD"}}));
             return std::vector<Sent>{};
         }},
        {"range diff under rename detection",
         [&](auto& b) {
             streamed(b, "diff",
                      diff_of(g.renames, {{"kind", "range"}, {"from", "HEAD~1"}, {"to", "HEAD"}, {"threeDot", false}}));
             return std::vector<Sent>{};
         }},
        {"scan cut short",
         [&](auto& b) {
             auto channel = std::make_shared<app_test::RecordingChannel>();
             auto sent = b.send("scan_folders",
                                {{"folders", {g.folder.path().string()}},
                                 {"options", {{"skip", Json::array()}, {"maxDepth", 2}}},
                                 {"opId", "scan"},
                                 {"onPage", {{"__channel__", 1}}}},
                                channel);
             EXPECT_TRUE(fixtures::eventually([&] { return !channel->messages().empty(); }));
             call(b, "cancel_operation", {{"opId", "scan"}});
             EXPECT_TRUE(sent.responder->wait().has_value());
             return std::vector<Sent>{};
         }},
        {"kept path walk closed",
         [&](auto& b) {
             kept_path_walk(b, g.held_git);
             call(b, "close_walk", {{"walkId", "walk-1"}});
             return std::vector<Sent>{};
         }},
        {"kept path walk dropped",
         [&](auto& b) {
             kept_path_walk(b, g.held_git);
             return std::vector<Sent>{};
         }},
        {"kept path walk whose git ignores SIGTERM dropped",
         [&](auto& b) {
             kept_path_walk(b, g.deaf_git);
             return std::vector<Sent>{};
         }},
    };
    for (const auto& starter : starters) {
        SCOPED_TRACE(starter.label);
        const auto before = threads_now();
        {
            app_test::Backend b;
            std::vector<Sent> sent = starter.start(b);
            EXPECT_TRUE(app::end_program(*b.state, std::chrono::seconds(1)));
            // Taken at once, before the state goes: a thread the end did not
            // join may end a moment later.
            EXPECT_EQ(names(threads_now()), names(before));
            EXPECT_EQ(children_running(), std::vector<int>{}) << "a git of ours outlived the end";
            for (const auto& s : sent) EXPECT_TRUE(s.responder->answered()) << "a request was never answered";
        }
    }
}

}  // namespace
