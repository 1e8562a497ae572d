#include "git_core/cli/streaming.hpp"

#include "tests/fixtures/fixtures.hpp"
#include "tests/git_core/cli/stand_in_git.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace git_core;
using namespace git_core::cli;
using fixtures::TempDir;

namespace {

TEST(SyncLine, SortsProgressFromMessages) {
    struct Case {
        std::string line;
        bool progress;
    } cases[] = {
        {"Receiving objects:  45% (9/20)", true},
        {"remote: Counting objects: 100% (3/3), done.", true},
        {"  remote: Total 3 (delta 0), reused 0", true},
        {"Total 5 (delta 1)", true},
        {"Writing objects: 12, done", true},
        {"Enumerating objects: 5 (x)", true},
        {"To https://host/repo.git", false},
        {"error: failed to push some refs", false},
        {"hint: see 3 things", false},
        {"ratio: 12x", false},
        {"Counting objects: 12", false},
        {"Total", false},
        {"fatal: unable to access 'https://h:8443 (proxy)': refused", false},
        {"remote: ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_progress_line(c.line), c.progress) << c.line;

    std::vector<std::string> progress;
    LineContext context{[&](std::string_view l) { progress.emplace_back(l); }, {}};
    for (int i = 0; i < 205; ++i) sync_line(context, "line " + std::to_string(i));
    sync_line(context, "   ");
    sync_line(context, "Total 1");
    ASSERT_EQ(context.retained.size(), 200u);
    EXPECT_EQ(context.retained.front(), "line 5");
    EXPECT_EQ(progress, std::vector<std::string>{"Total 1"});
}

TEST(LineSplitter, CutsAtBothLineEndsAndCapsLength) {
    LineSplitter s;
    std::vector<std::string> lines;
    auto emit = [&](std::string l) { lines.push_back(std::move(l)); };
    s.feed("state 1\rstate 2\n", emit);
    s.feed("crlf\r\n\n", emit);
    s.feed(std::string(5000, 'x'), emit);
    s.feed("\nbad \xff\n", emit);
    s.feed("tail", emit);
    auto last = s.finish();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "state 1");
    EXPECT_EQ(lines[1], "state 2");
    EXPECT_EQ(lines[2], "crlf");
    EXPECT_EQ(lines[3], std::string(4096, 'x'));
    EXPECT_EQ(lines[4], "bad \xEF\xBF\xBD");
    EXPECT_EQ(last, "tail");
}

TEST(Streaming, ProgressArrivesAndMessagesAreRetained) {
    StandIn git(
        "printf 'Receiving objects:  50%% (1/2)\\rReceiving objects: 100%% (2/2)\\n' >&2\n"
        "printf 'fatal: could not read from remote\\r\\n' >&2\n"
        "echo output\n"
        "printf 'last words' >&2\n"
        "exit 128\n");
    std::vector<std::string> progress;
    ReadCancelFlag cancel{false};
    auto out = run_git_streaming(
        git.program, git.dir.path(), {"fetch"}, Prompts::Never, [&](std::string_view l) { progress.emplace_back(l); },
        cancel);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 128);
    EXPECT_EQ(out->out, "output\n");
    EXPECT_EQ(progress, (std::vector<std::string>{"Receiving objects:  50% (1/2)", "Receiving objects: 100% (2/2)"}));
    EXPECT_EQ(out->lines, (std::vector<std::string>{"fatal: could not read from remote", "last words"}));
    EXPECT_EQ(out->err, "fatal: could not read from remote\nlast words");
    GitOutput plain{out->out, out->err, out->status, std::nullopt};
    EXPECT_EQ(failure(plain, {"fetch"}).message(), "git fetch failed: fatal: could not read from remote\nlast words");
}

TEST(Streaming, CancelStopsTheProcessGroup) {
    StandIn git(
        "echo $$ > \"$0.pid\"\nsleep 1000 &\necho $! > \"$0.child\"\n"
        "while :; do echo 'Receiving objects: 1% (1/100)' >&2; echo out; done\n");
    ReadCancelFlag cancel{false};
    std::atomic<int> seen{0};
    auto run = std::async(std::launch::async, [&] {
        return run_git_streaming(
            git.program, git.dir.path(), {"fetch"}, Prompts::Never, [&](std::string_view) { ++seen; }, cancel);
    });
    auto pid = fixtures::wait_for_pid_file(git.dir / "git.pid");
    auto grandchild = fixtures::wait_for_pid_file(git.dir / "git.child");
    ASSERT_TRUE(pid && grandchild);
    EXPECT_TRUE(fixtures::eventually([&] { return seen.load() > 0; }));
    cancel = true;
    auto out = run.get();
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is<Cancelled>());
    EXPECT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(*pid); }));
    EXPECT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(*grandchild); }));
}

TEST(Streaming, CancelledBeforeStartAndMissingProgram) {
    StandIn git("touch \"$0.ran\"\n");
    ReadCancelFlag cancelled{true};
    auto out = run_git_streaming(git.program, git.dir.path(), {"push"}, Prompts::Never, {}, cancelled);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is<Cancelled>());
    EXPECT_FALSE(std::filesystem::exists(git.dir / "git.ran"));

    GitProgram missing;
    missing.set("/nonexistent/git");
    ReadCancelFlag cancel{false};
    auto not_started = run_git_streaming(missing, "/", {"push", "https://u:secret@host/r"}, Prompts::Never, {}, cancel);
    ASSERT_FALSE(not_started);
    EXPECT_EQ(not_started.error().message(),
              "git could not be started (push https://***@host/r): No such file or directory");
}

TEST(Streaming, PromptsOffReachGit) {
    StandIn git("env >&2\n");
    ReadCancelFlag cancel{false};
    auto out = run_git_streaming(git.program, git.dir.path(), {}, Prompts::Never, {}, cancel);
    ASSERT_TRUE(out);
    for (std::string pair : {"GIT_TERMINAL_PROMPT=0", "GIT_ASKPASS=", "SSH_ASKPASS=/usr/bin/false",
                             "SSH_ASKPASS_REQUIRE=force", "GCM_INTERACTIVE=never", "LC_ALL=C"})
        EXPECT_NE(std::find(out->lines.begin(), out->lines.end(), pair), out->lines.end()) << pair;
}

TEST(LineQueue, BlocksItsProducerWhenFull) {
    auto [tx, rx] = line_queue(4);
    std::atomic<int> sent{0};
    std::thread producer([&, tx = std::move(tx)]() mutable {
        for (int i = 0; i < 10; ++i) {
            if (!tx.send(std::to_string(i))) break;
            ++sent;
        }
    });
    EXPECT_TRUE(fixtures::eventually([&] { return sent.load() == 4; }));
    EXPECT_EQ(rx.waiting(), 4u);
    EXPECT_EQ(rx.recv()->value(), "0");
    { auto drop = std::move(rx); }  // the consumer goes away: the producer ends
    producer.join();
    EXPECT_LE(sent.load(), 5);
}

LongLivedThreadNames names() { return {"talvoru-rev-list-in", "talvoru-rev-list-err", "talvoru-rev-list"}; }

GitCommand command_for(const StandIn& git, Args args) {
    GitProgram p;
    p.set(git.program.get());
    return git_command(p, git.dir.path(), args);
}

TEST(LongLived, LinesArriveWithErrorsInPlaceOfBadLines) {
    StandIn git("while read l; do echo \"got $l\"; done; printf 'bad \\377\\r\\nafter\\r\\nend\\r'\n");
    auto child = LongLivedGit::start(command_for(git, {"rev-list", "--stdin"}), "rev-list --stdin", "a\nb\n", names(),
                                     std::make_shared<platform::ThreadKeeper>());
    ASSERT_TRUE(child);
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    while (auto m = (*child)->next()) {
        if (*m) lines.push_back(**m);
        else errors.push_back(m->error());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"got a", "got b", "after", "end\r"}));
    EXPECT_EQ(errors, std::vector<std::string>{"stream did not contain valid UTF-8"});
    EXPECT_TRUE((*child)->finish());
}

TEST(LongLived, ErrorOutputIsReadToItsEndAndExitStatusChecked) {
    // 200 KiB of messages before the answer: a reader that stopped at 64 KiB
    // would leave git blocked or dead of a broken pipe.
    StandIn git("head -c 204800 /dev/zero | tr '\\0' e >&2; echo partial; exit 3\n");
    auto child = LongLivedGit::start(command_for(git, {"rev-list"}), "rev-list", "", names(),
                                     std::make_shared<platform::ThreadKeeper>());
    ASSERT_TRUE(child);
    std::vector<std::string> lines;
    while (auto m = (*child)->next()) lines.push_back(m->value_or("error"));
    EXPECT_EQ(lines, std::vector<std::string>{"partial"});
    auto done = (*child)->finish();
    ASSERT_FALSE(done);
    auto* f = done.error().as<GitFailed>();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->exit_code, 3);
    EXPECT_EQ(f->message, std::string(kErrorTextLimit, 'e'));
}

TEST(LongLived, DroppingTheChildStopsIt) {
    StandIn git("echo $$ > \"$0.pid\"\nwhile :; do echo line; done\n");
    auto child = LongLivedGit::start(command_for(git, {"rev-list"}), "rev-list", "", names(),
                                     std::make_shared<platform::ThreadKeeper>());
    ASSERT_TRUE(child);
    auto pid = fixtures::wait_for_pid_file(git.dir / "git.pid");
    ASSERT_TRUE(pid);
    EXPECT_TRUE((*child)->next().has_value());
    child->reset();
    EXPECT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(*pid); }));
}

TEST(LongLived, MissingProgramCannotStart) {
    GitProgram p;
    p.set("/nonexistent/git");
    auto child = LongLivedGit::start(git_command(p, "/", {"rev-list"}), "rev-list", "", names(),
                                     std::make_shared<platform::ThreadKeeper>());
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().message(), "git rev-list failed: could not start git: No such file or directory");
}

}  // namespace
