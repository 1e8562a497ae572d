// The headless host of talvoru-invoke: the lines it prints and its exit codes,
// with a test handler bound to the streaming name "fetch".
#include "app/commands/remotes_json.hpp"
#include "app/headless/headless.hpp"
#include "app/ops.hpp"
#include "app/page_stream.hpp"
#include "dispatch_harness.hpp"

namespace {

using app::commands::Call;
using app::commands::Mode;
using app_test::Json;

// Collects what the host prints. The callbacks from lines() hold a pointer to this object, so it
// must outlive whatever prints through them. The mutex guards both vectors while lines are added;
// the tests read them without it, after the run has returned.
struct Printed {
    std::mutex mutex;
    std::vector<std::string> out, err;
    app::headless::Lines lines() {
        return {[this](const std::string& s) {
                    std::lock_guard l(mutex);
                    out.push_back(s);
                    return true;
                },
                [this](const std::string& s) {
                    std::lock_guard l(mutex);
                    err.push_back(s);
                }};
    }
};

// Sends two instalments, then ends as `"end"` says: "done", "fail" (a git error), or
// "hold" (waits for its flag: the deadline).
void fake_fetch(Call& call) {
    // The tests may leave opId out of the arguments: the host then supplies one, which is why
    // "invoke-1" turns up in the expected lines.
    auto op_id = call.args().string("opId");
    if (!op_id) return call.reply().args_error(op_id.error());
    auto channel = call.channel("onPage");
    if (!channel) return call.reply().args_error(channel.error());
    std::string end = call.args().string("end").value_or("done");
    auto deadline = std::chrono::milliseconds(call.args().u64("deadlineMs").value_or(600'000));
    app::ops::run_streaming(
        call.shared_state(), *op_id, deadline, *channel,
        [end, op_id = *op_id](app::CancelHandle flag, std::shared_ptr<app::StreamChannel> ch,
                              app::DeadlineNote note) -> std::expected<void, app::CommandError> {
            // The stream numbers its pages from 0. The first page carries the operation id as its
            // text, so that the printed output reveals which id the handler was given.
            app::PageStream stream(std::move(ch));
            (void)stream.page(app::commands::sync_progress(op_id));
            (void)stream.page(app::commands::sync_progress("Receiving objects"));
            // fail sends the terminal error on the channel and hands back the record, which
            // becomes the outcome as well. That is why the same error is printed twice, once
            // wrapped as a message and once bare.
            if (end == "fail")
                return std::unexpected(
                    stream.fail(app::CommandError::from_engine(git_core::GitFailed{128, "fetch", "no remote"}), note));
            // Polls until the deadline raises the flag. The handler reports Cancelled, yet with
            // the note passed to fail the record comes out as op.timeout, as
            // StreamDeadlineWaitsForTheTerminalMessage expects.
            if (end == "hold") {
                while (!flag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return std::unexpected(stream.fail(app::CommandError::from_engine(git_core::Cancelled{}), note));
            }
            stream.done();
            return {};
        },
        [reply = call.reply()](app::ops::Outcome<void> out) { reply.outcome(std::move(out)); });
}

// The host prints through callbacks that point into printed, so it is declared last and destroyed
// first.
struct HeadlessTest : ::testing::Test {
    app_test::Backend b;
    Printed printed;
    std::unique_ptr<app::headless::Host> host;
    void SetUp() override {
        b.dispatcher->add("fetch", Mode::spawned, fake_fetch);
        host = std::make_unique<app::headless::Host>(b.dispatcher, printed.lines());
    }
};

// A successful stream ends with its done message: the answer of the command itself adds no line,
// and the exit code is 0.
TEST_F(HeadlessTest, StreamPrintsEachMessageAndEndsWithDone) {
    EXPECT_EQ(host->run("fetch", Json{{"repo", "/r"}}), 0);
    EXPECT_EQ(printed.out, (std::vector<std::string>{
                               R"({"kind":"page","seq":0,"data":{"kind":"progress","line":"invoke-1"}})",
                               R"({"kind":"page","seq":1,"data":{"kind":"progress","line":"Receiving objects"}})",
                               R"({"kind":"done"})",
                           }));
}

TEST_F(HeadlessTest, StreamFailurePrintsTheRecordLast) {
    EXPECT_EQ(host->run("fetch", Json{{"end", "fail"}, {"opId", "mine"}}), 1);
    // Two pages, the terminal error and the bare record make four lines. The record has to be
    // last, so that a reader can take the final line as the result.
    ASSERT_EQ(printed.out.size(), 4u);
    EXPECT_EQ(printed.out[0], R"({"kind":"page","seq":0,"data":{"kind":"progress","line":"mine"}})");
    std::string record = R"({"code":"git.cli_failed","message":"git fetch failed: no remote","detail":"no remote"})";
    EXPECT_EQ(printed.out[2], R"({"kind":"error","error":)" + record + "}");
    EXPECT_EQ(printed.out[3], record);
}

TEST_F(HeadlessTest, StreamDeadlineWaitsForTheTerminalMessage) {
    // The 100 ms limit appears in the message as 0.1 s. The terminal error is still printed before
    // the record, so the host does not leave when the time is up but waits for the handler to
    // finish its stream.
    EXPECT_EQ(host->run("fetch", Json{{"end", "hold"}, {"deadlineMs", 100}}), 1);
    std::string record = R"({"code":"op.timeout","message":"invoke-1 took longer than 0.1 s and was stopped"})";
    ASSERT_EQ(printed.out.size(), 4u);
    EXPECT_EQ(printed.out[2], R"({"kind":"error","error":)" + record + "}");
    EXPECT_EQ(printed.out[3], record);
}

// Sends each of "texts" through the channel as it is, or with "pieces" in
// pieces of three bytes, then answers.
void raw_fetch(Call& call) {
    auto channel = call.channel("onPage");
    if (!channel) return call.reply().args_error(channel.error());
    const bool pieces = call.args().raw().value("pieces", false);
    for (const auto& item : call.args().raw()["texts"]) {
        std::string text = item.get<std::string>();
        if (!pieces) {
            (*channel)->send(text);
            continue;
        }
        (*channel)->send_pieces(
            [&](const shell::Channel::PieceSink& sink) {
                // substr stops at the end of the text, so the last piece may be shorter than three
                // bytes. A sink that returns false ends the sending early.
                for (std::size_t at = 0; at < text.size(); at += 3)
                    if (!sink(std::string_view(text).substr(at, 3))) return;
            },
            text.size());
    }
    // Gives up this handler's hold on the channel before answering, so that the reply does not go
    // out while the channel is still held here.
    channel->reset();
    call.reply().ok(Json());
}

// The terminal kind is read from the text: our stream's prefix, anything else
// parsed; the last terminal message decides. A message sent in pieces prints
// as the same line, whether the printer gathers its pieces or writes each as
// it comes.
TEST(HeadlessTerminalKind, ReadFromPrefixOrParsed) {
    // The handler always answers ok, so the exit code comes from the messages alone: 0 only if the
    // last terminal one is done. A "done" nested in a page's data does not count, nor does
    // "doneish", and a stream with no terminal message ends with 1.
    struct Case {
        std::vector<std::string> texts;
        int exit;
    } cases[] = {
        {{R"({"kind":"done"})"}, 0},
        {{R"({ "kind" : "done" })"}, 0},
        {{R"({"seq":1,"kind":"done"})"}, 0},
        {{R"({"kind":"error","error":{}})", R"({"kind":"done"})"}, 0},
        {{R"({"kind":"done"})", R"({"kind":"error","error":{}})"}, 1},
        {{R"({"kind":"done"})", R"({"error":{},"kind":"error"})"}, 1},
        {{R"({"kind":"page","seq":0,"data":{"kind":"done"}})"}, 1},
        {{R"({"kind":"doneish"})"}, 1},
        {{"not json"}, 1},
    };
    for (const auto& c : cases) {
        // Each row runs three times: sent whole, sent in pieces to a printer without out_pieces,
        // and sent in pieces to one that has it. Exit code and printed lines must be the same each
        // time.
        for (auto [pieces, printer] : {std::pair{false, "whole"}, {true, "gathered"}, {true, "as they come"}}) {
            SCOPED_TRACE(std::string(pieces ? "in pieces, " : "") + printer);
            app_test::Backend b;
            Printed printed;
            b.dispatcher->add("fetch", Mode::spawned, raw_fetch);
            app::headless::Lines lines = printed.lines();
            std::size_t pieces_printed = 0;
            const bool as_they_come = printer == std::string_view("as they come");
            if (as_they_come)
                lines.out_pieces = [&](const shell::Channel::MessageWriter& write) {
                    std::string line;
                    write([&](std::string_view piece) {
                        line += piece;
                        ++pieces_printed;
                        return true;
                    });
                    // Joins the pieces and passes them to the ordinary printer, so the comparison
                    // with c.texts below serves all three ways.
                    return lines.out(line);
                };
            app::headless::Host host(b.dispatcher, lines);
            EXPECT_EQ(host.run("fetch", Json{{"texts", c.texts}, {"pieces", pieces}}), c.exit) << c.texts.back();
            EXPECT_EQ(printed.out, c.texts);
            if (as_they_come) {
                // Proves that the pieces were not gathered first, which would give one piece per
                // text. The 15 characters of {"kind":"done"} make five pieces of three.
                EXPECT_GT(pieces_printed, c.texts.size());
            }
        }
    }
}

TEST_F(HeadlessTest, RefusalsGoToErrWithExitTwo) {
    // Command names are case-sensitive, so "Fetch" does not reach the handler bound to "fetch".
    // The next two calls name a real command but give it unusable arguments: no message key, then
    // an array in place of an object.
    EXPECT_EQ(host->run("Fetch", Json::object()), 2);
    EXPECT_EQ(host->run("ping", Json::object()), 2);
    EXPECT_EQ(host->run("ping", Json::array()), 2);
    EXPECT_TRUE(printed.out.empty());
    ASSERT_EQ(printed.err.size(), 3u);
    EXPECT_EQ(printed.err[0], "Command Fetch not found");
    EXPECT_EQ(printed.err[1], "invalid args `message` for command `ping`: command ping missing required key message");
}

TEST(HeadlessEvents, PrintedOnlyWhileListening) {
    Printed printed;
    app::headless::PrintingEvents events(printed.lines());
    // An event emitted before listening starts is dropped and not kept for later: only /b is
    // printed.
    events.emit("repo:changed", Json{{"repo", "/a"}});
    events.set_listening(true);
    events.emit("repo:changed", Json{{"repo", "/b"}, {"kinds", {"refs"}}});
    EXPECT_EQ(printed.out,
              (std::vector<std::string>{R"({"event":"repo:changed","payload":{"repo":"/b","kinds":["refs"]}})"}));
}

}  // namespace
