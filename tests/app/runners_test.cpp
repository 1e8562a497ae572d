// The three runners through test-only commands: a cancellable one, a changing
// one and a streaming one, each held by a gate the test opens.
#include "app/page_stream.hpp"
#include "app/ops.hpp"
#include "app/commands/groups.hpp"
#include "dispatch_harness.hpp"

#include <fmt/format.h>

#include <future>

namespace {

using app_test::Backend;
using app_test::error_json;
using app_test::Json;
using app_test::RecordingChannel;
using app::commands::Call;
using app::commands::Mode;

// Holds a work until the test opens it or the work's flag is set.
class Gate {
public:
    // Answers true when opened, false when the flag was set first.
    bool pass(const app::CancelHandle& flag) {
        // One mutex guards both booleans, and waiting releases it, so open can get in while a work
        // is held.
        std::unique_lock lock(mutex_);
        started_ = true;
        cv_.notify_all();
        // The opened state is looked at before the flag, so a work at an open gate passes even
        // when its flag is already set.
        while (!open_) {
            if (flag->load()) return false;
            // Setting the flag does not notify this condition variable. The wait therefore ends
            // after 2 ms at the latest, and the loop looks at the flag again.
            cv_.wait_for(lock, std::chrono::milliseconds(2));
        }
        return true;
    }
    // Held until opened, whatever the flag says (a read stuck in the kernel).
    void pass_stuck() {
        std::unique_lock lock(mutex_);
        started_ = true;
        cv_.notify_all();
        // With neither a time limit nor a look at the flag, only open ends this wait, so a test
        // that uses it must open the gate before it waits for the runtime to become idle.
        cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        // The gate never closes again: a work that arrives later passes at once, which lets a test
        // open it before sending the command.
        open_ = true;
        cv_.notify_all();
    }
    void wait_started() {
        std::unique_lock lock(mutex_);
        // The predicate makes the call return at once when the work got here first. The time limit
        // keeps a work that never starts from hanging the test.
        cv_.wait_for(lock, app_test::kHangGuard, [&] { return started_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    bool started_ = false;
};

// Without deadlineMs the limit is 600,000 ms, ten minutes, so a test that does not set one is not
// ended by its deadline in a normal run.
std::chrono::nanoseconds deadline_of(const Call& call) {
    return std::chrono::milliseconds(call.args().u64("deadlineMs").value_or(600'000));
}

// Each handler that waits keeps its own share of the gate, and so does the work it starts, so the
// gate outlives a test body that ends while a work still holds it.
void add_test_commands(app::commands::Dispatcher& d, std::shared_ptr<Gate> gate) {
    app::commands::register_system(d);

    d.add("test_cancellable", Mode::spawned, [gate](Call& call) {
        auto op_id = call.args().string("opId");
        // An unreadable id is answered before the runner is called, so nothing has been registered
        // or started at that point.
        if (!op_id) return call.reply().args_error(op_id.error());
        app::ops::run_cancellable(
            call.shared_state(), *op_id, deadline_of(call),
            [gate](app::CancelHandle flag) -> git_core::Result<int> {
                if (gate->pass(flag)) return 42;
                // The value comes from an opened gate and the error from a set flag. Whether that
                // ends as a cancellation or a timeout is for the runner to tell, since the work
                // cannot know who set its flag.
                return git_core::fail(git_core::Cancelled{});
            },
            [reply = call.reply()](app::ops::Outcome<int> out) { reply.outcome(std::move(out)); });
    });

    // Both the deadline and the program's end reach this work through its flag. The afterDeadline
    // argument is read when the command arrives and picks what the work says after it was stopped.
    d.add("test_changing", Mode::spawned, [gate](Call& call) {
        auto op_id = call.args().string("opId");
        if (!op_id) return call.reply().args_error(op_id.error());
        app::ops::run_changing(
            call.shared_state(), *op_id, deadline_of(call),
            [gate, ends = call.args().string("afterDeadline").value_or("")](
                app::CancelHandle flag) -> app::CommandResult<std::string> {
                if (gate->pass(flag)) return std::string("changed");
                // What the work says once the deadline has stopped it.
                if (ends == "finished") return std::string("finished all the same");
                app::CommandError stopped = app::CommandError::from_engine(git_core::Cancelled{});
                // The detail is the part that must survive: the runner's timeout answer has its
                // own code and message but carries this text along. Without "described" the work
                // returns a bare cancellation.
                if (ends == "described") stopped.detail = "HEAD is where git left it";
                return app::fail(std::move(stopped));
            },
            [reply = call.reply()](app::ops::Outcome<std::string> out) { reply.outcome(std::move(out)); });
    });

    // Takes no arguments and uses a fixed id, so the test can check afterwards that the id was
    // removed although the work threw.
    d.add("test_throwing", Mode::spawned, [](Call& call) {
        app::ops::run_cancellable(
            call.shared_state(), "t-throw", app::ops::kReadDeadline,
            [](app::CancelHandle) -> git_core::Result<int> { throw std::runtime_error("boom"); },
            [reply = call.reply()](app::ops::Outcome<int> out) { reply.outcome(std::move(out)); });
    });

    // Sends `pages` instalments, then (with "hold") waits at the gate; with
    // "stuck" it waits there until opened and then sends one more and "done".
    d.add("test_stream", Mode::spawned, [gate](Call& call) {
        auto op_id = call.args().string("opId");
        if (!op_id) return call.reply().args_error(op_id.error());
        auto channel = call.channel("onPage");
        if (!channel) return call.reply().args_error(channel.error());
        auto pages = call.args().u32("pages").value_or(0);
        bool hold = call.args().boolean("hold").value_or(false);
        bool stuck = call.args().boolean("stuck").value_or(false);
        // The work gets the channel from the runner along with its flag, and the reply is captured
        // apart for the completion, so the stream and the call's answer end separately.
        app::ops::run_streaming(
            call.shared_state(), *op_id, deadline_of(call), *channel,
            [gate, pages, hold, stuck](app::CancelHandle flag, std::shared_ptr<app::StreamChannel> ch,
                                       app::DeadlineNote note) -> std::expected<void, app::CommandError> {
                // PageStream adds the kind and the running seq to each page, so the work supplies
                // only the data.
                app::PageStream stream(std::move(ch));
                // The result of page is dropped on purpose: this work carries on in any case,
                // which lets a test see that late pages do not get through.
                for (std::uint32_t i = 0; i < pages; ++i) (void)stream.page(nlohmann::ordered_json{{"n", i}});
                if (stuck) {
                    gate->pass_stuck();
                    (void)stream.page(nlohmann::ordered_json{{"n", pages}});
                }
                // The call to fail closes the stream and gives back the error that the work
                // returns, so the last message and the answer say the same. Without hold the gate
                // is not consulted at all.
                if (hold && !gate->pass(flag))
                    return std::unexpected(stream.fail(app::CommandError::from_engine(git_core::Cancelled{}), note));
                // This is the closing message of a normal run and has to follow the last page.
                stream.done();
                return {};
            },
            [reply = call.reply()](app::ops::Outcome<void> out) { reply.outcome(std::move(out)); });
    });
}

// Each test gets a new backend and a closed gate. The gate is made with the fixture, before SetUp
// hands it to the commands.
struct RunnerTest : ::testing::Test {
    Backend b{false};
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    void SetUp() override { add_test_commands(*b.dispatcher, gate); }
};

TEST_F(RunnerTest, CancellableCompletesWithItsValueAndLeavesTheTable) {
    // The gate must be open beforehand, because call waits for the answer and the test could not
    // open it meanwhile.
    gate->open();
    auto answer = b.call("test_cancellable", Json{{"opId", "t-ok"}});
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, Json(42));
    EXPECT_FALSE(b.registered("t-ok"));
    EXPECT_EQ(b.call("cancel_operation", Json{{"opId", "t-ok"}}).value, Json(false)) << "cancel after the answer";
}

TEST_F(RunnerTest, CancelOperationReachesACancellableCommand) {
    // send returns while the work is still held, which leaves the test free to cancel it. Waiting
    // for the start ensures the flag reaches a running work and not one still queued.
    auto sent = b.send("test_cancellable", Json{{"opId", "t-cancel"}});
    gate->wait_started();
    EXPECT_EQ(b.call("cancel_operation", Json{{"opId", "t-cancel"}}).value, Json(true));
    auto answer = sent.responder->wait();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, error_json("op.cancelled", "operation cancelled"));
    EXPECT_FALSE(b.registered("t-cancel"));
}

TEST_F(RunnerTest, DeadlineAnswersTimeoutAndRemovesTheId) {
    // Nobody opens the gate, so only the deadline can end this work. The 50 ms appear in the
    // message as 0.05 s.
    auto answer = b.call("test_cancellable", Json{{"opId", "t-slow"}, {"deadlineMs", 50}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, error_json("op.timeout", "t-slow took longer than 0.05 s and was stopped"));
    EXPECT_FALSE(b.registered("t-slow"));
}

TEST_F(RunnerTest, ChangingCommandCannotBeCancelled) {
    auto sent = b.send("test_changing", Json{{"opId", "t-change"}});
    gate->wait_started();
    // A changing work's id is absent from the table even while it runs, so the cancel below finds
    // nothing and answers false, and the work still ends with its value.
    EXPECT_FALSE(b.registered("t-change"));
    EXPECT_EQ(b.call("cancel_operation", Json{{"opId", "t-change"}}).value, Json(false));
    gate->open();
    auto answer = sent.responder->wait();
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(answer->value, Json("changed"));
}

TEST_F(RunnerTest, ChangingDeadlineNamesItsUnregisteredId) {
    // The id in the message comes from the call itself, as this runner never registers it. With no
    // afterDeadline the timeout has no detail.
    auto answer = b.call("test_changing", Json{{"opId", "t-change-slow"}, {"deadlineMs", 20}});
    EXPECT_EQ(answer.value, error_json("op.timeout", "t-change-slow took longer than 0.02 s and was stopped"));
}

// The work stopped by the deadline has its say: its description of what it
// left, or its value when it finished all the same.
TEST_F(RunnerTest, ChangingDeadlineWaitsForTheStoppedWork) {
    auto described = b.call("test_changing", Json{{"opId", "t-d"}, {"deadlineMs", 20}, {"afterDeadline", "described"}});
    // The expected error is the usual timeout with the work's own sentence added as detail, so the
    // deadline's message and the work's description both reach the caller.
    Json timeout = error_json("op.timeout", "t-d took longer than 0.02 s and was stopped");
    timeout["detail"] = "HEAD is where git left it";
    EXPECT_EQ(described.value, timeout);
    auto finished = b.call("test_changing", Json{{"opId", "t-f"}, {"deadlineMs", 20}, {"afterDeadline", "finished"}});
    // A value returned after the deadline counts as success: the change was made, so a timeout
    // would misreport it.
    EXPECT_TRUE(finished.ok);
    EXPECT_EQ(finished.value, Json("finished all the same"));
}

TEST_F(RunnerTest, ThrowingWorkIsATaskFailure) {
    auto answer = b.call("test_throwing");
    EXPECT_FALSE(answer.ok);
    // The exception's own text, "boom", ends the message, and the failure is reported as internal,
    // not as a cancellation.
    EXPECT_EQ(answer.value, error_json("internal", "engine task failed: the task threw: boom"));
    EXPECT_FALSE(b.registered("t-throw"));
}

TEST_F(RunnerTest, StreamSendsNumberedPagesThenDone) {
    // Zero pages is the edge case: the stream consists of "done" alone. Three pages give four
    // messages, with seq and n running from 0 to 2.
    for (std::uint32_t pages : {0u, 3u}) {
        auto channel = std::make_shared<RecordingChannel>();
        auto answer = b.call("test_stream",
                             Json{{"opId", "t-stream"}, {"pages", pages}, {"onPage", {{"__channel__", 1}}}}, channel);
        ASSERT_TRUE(answer.ok);
        // A stream's results travel on the channel, so the call itself answers null.
        EXPECT_EQ(answer.value, Json(nullptr));
        auto messages = channel->wait_terminal();
        ASSERT_EQ(messages.size(), pages + 1);
        for (std::uint32_t i = 0; i < pages; ++i)
            EXPECT_EQ(messages[i].dump(), fmt::format(R"({{"kind":"page","seq":{},"data":{{"n":{}}}}})", i, i));
        EXPECT_EQ(messages.back().dump(), R"({"kind":"done"})");
    }
}

// Both pages go out before the work stops at the gate, and 500 ms leaves them time to do so. The
// three messages are the two pages and the error, which equals the call's answer.
TEST_F(RunnerTest, StreamDeadlineEndsCallAndStreamWithTimeout) {
    auto channel = std::make_shared<RecordingChannel>();
    auto answer = b.call("test_stream",
                         Json{{"opId", "t-stream-slow"},
                              {"pages", 2},
                              {"hold", true},
                              {"deadlineMs", 500},
                              {"onPage", {{"__channel__", 1}}}},
                         channel);
    Json timeout = error_json("op.timeout", "t-stream-slow took longer than 0.5 s and was stopped");
    EXPECT_EQ(answer.value, timeout);
    auto messages = channel->wait_terminal();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages.back(), (Json{{"kind", "error"}, {"error", timeout}}));
    EXPECT_FALSE(b.registered("t-stream-slow"));
}

// A work stuck past its deadline, deaf to its flag: the runner ends the
// stream itself, and what the work sends once it gets going again is refused.
TEST_F(RunnerTest, StreamOfAStuckWorkEndsAtItsDeadline) {
    auto channel = std::make_shared<RecordingChannel>();
    auto answer = b.call(
        "test_stream",
        Json{{"opId", "t-stuck"}, {"pages", 1}, {"stuck", true}, {"deadlineMs", 300}, {"onPage", {{"__channel__", 1}}}},
        channel);
    Json timeout = error_json("op.timeout", "t-stuck took longer than 0.3 s and was stopped");
    // The answer arrives while the work is still held at the gate, so the runner cannot have
    // waited for it. The two messages are the one page and the timeout.
    EXPECT_EQ(answer.value, timeout);
    auto messages = channel->wait_terminal();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.back(), (Json{{"kind", "error"}, {"error", timeout}}));

    // Once released, the work tries to send another page and "done". Waiting for the runtime to be
    // idle must come before the count, or those sends might still lie ahead and the check would
    // prove nothing.
    gate->open();
    ASSERT_TRUE(b.state->runtime->wait_blocking_idle(app_test::kHangGuard));
    EXPECT_EQ(channel->messages().size(), 2u) << "a message followed the terminal one";
}

TEST_F(RunnerTest, StreamCancelEndsWithTheCancelledText) {
    auto channel = std::make_shared<RecordingChannel>();
    // With pages left out the work sends none, so the error is the stream's only message.
    auto sent = b.send("test_stream",
                       Json{{"opId", "t-stream-cancel"}, {"hold", true}, {"onPage", {{"__channel__", 1}}}}, channel);
    gate->wait_started();
    EXPECT_EQ(b.call("cancel_operation", Json{{"opId", "t-stream-cancel"}}).value, Json(true));
    auto answer = sent.responder->wait();
    // A stream words its cancellation differently from the "operation cancelled" of the other
    // runners, and the same wording must appear in the answer and on the channel.
    Json cancelled = error_json("op.cancelled", "The operation was cancelled");
    EXPECT_EQ(answer->value, cancelled);
    EXPECT_EQ(channel->wait_terminal(), (std::vector<Json>{Json{{"kind", "error"}, {"error", cancelled}}}));
}

// The program's end is not a deadline: what it stops answers "op.cancelled"
// (a stream ends with it too), also a work stuck where no flag reaches, which
// the end gives up on; never "op.timeout" with a deadline that did not pass.
TEST(ProgramEndAnswers, WorkStoppedByTheEndIsCancelled) {
    struct Case {
        const char* command;
        Json args;
        Json answer;
    };
    const Json cancelled = error_json("op.cancelled", "operation cancelled");
    const Json stream_cancelled = error_json("op.cancelled", "The operation was cancelled");
    // The first three works leave the gate when their flag is set. The stuck one ignores it and
    // has to be given up. No case sets a deadline, so the ten-minute default cannot be what stops
    // them.
    const Case cases[] = {
        {"test_cancellable", Json{{"opId", "r"}}, cancelled},
        {"test_changing", Json{{"opId", "c"}}, cancelled},
        {"test_stream", Json{{"opId", "s"}, {"pages", 1}, {"hold", true}}, stream_cancelled},
        {"test_stream", Json{{"opId", "k"}, {"pages", 1}, {"stuck", true}}, stream_cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        // Ending the work applies to the whole state, so each case needs a backend and a gate of
        // its own.
        Backend b{false};
        auto gate = std::make_shared<Gate>();
        add_test_commands(*b.dispatcher, gate);
        auto channel = std::make_shared<RecordingChannel>();
        Json args = c.args;
        if (std::string(c.command) == "test_stream") args["onPage"] = Json{{"__channel__", 1}};
        auto sent = b.send(c.command, args, channel);
        // The work must be at the gate before the end comes, or the case would test one that had
        // not started.
        gate->wait_started();
        app::ops::end_running_work(*b.state, std::chrono::milliseconds(300));
        auto answer = sent.responder->wait();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->value, c.answer);
        if (std::string(c.command) == "test_stream") {
            // Only the last message is compared, because the stream cases send a page first.
            EXPECT_EQ(channel->wait_terminal().back(), (Json{{"kind", "error"}, {"error", c.answer}}));
        }
        // The gate is opened only after the answer has been checked. It frees the stuck work,
        // which must finish before this round's backend goes away.
        gate->open();
        ASSERT_TRUE(b.state->runtime->wait_blocking_idle(app_test::kHangGuard));
    }
}

TEST_F(RunnerTest, StreamWithoutChannelIsAnArgumentError) {
    // The channel is read before the streaming runner is called, so the bad reference is refused
    // without registering the id, and the closed gate is never reached.
    auto answer = b.call("test_stream", Json{{"opId", "t-nochannel"}, {"onPage", 7}});
    EXPECT_EQ(answer.value, Json("invalid args `onPage` for command `test_stream`: invalid type: integer `7`, expected "
                                 "a channel reference"));
    EXPECT_FALSE(b.registered("t-nochannel"));
}

TEST(Operations, TableOperations) {
    app::OperationTable table;
    // Registering an id twice replaces the entry, so cancel reaches only the second flag.
    auto first = app::ops::register_operation(table, "a");
    auto second = app::ops::register_operation(table, "a");
    EXPECT_TRUE(app::ops::cancel(table, "a"));
    EXPECT_FALSE(first->load()) << "a replaced flag is out of reach";
    EXPECT_TRUE(second->load());
    EXPECT_TRUE(app::ops::cancel(table, "a")) << "true again until the entry goes";
    app::ops::finish_operation(table, "a");
    // Finishing an id that is already gone must do no harm, hence the second call.
    app::ops::finish_operation(table, "a");
    EXPECT_FALSE(app::ops::cancel(table, "a"));
}

TEST(Operations, SecondsTextIsShortest) {
    using namespace std::chrono;
    // Whole seconds keep their zeros, as in "600", while fractions lose trailing ones: 2250 ms
    // gives "2.25". A single nanosecond is written out in nine decimals, without an exponent.
    EXPECT_EQ(app::ops::seconds_text(seconds(30)), "30");
    EXPECT_EQ(app::ops::seconds_text(seconds(600)), "600");
    EXPECT_EQ(app::ops::seconds_text(seconds(1200)), "1200");
    EXPECT_EQ(app::ops::seconds_text(milliseconds(500)), "0.5");
    EXPECT_EQ(app::ops::seconds_text(milliseconds(2250)), "2.25");
    EXPECT_EQ(app::ops::seconds_text(nanoseconds(1)), "0.000000001");
}

// The largest duration added to the current time would overflow the clock's count and could look
// like a deadline already past. The work must still answer its 7.
TEST(Runtime, HugeDeadlineDoesNotFireAndWorkAnswers) {
    Backend b{false};
    // The completion shares ownership of the promise, so it can still set the value if the wait
    // below gives up and the test returns first.
    auto done = std::make_shared<std::promise<app::ops::Outcome<int>>>();
    auto future = done->get_future();
    app::ops::run_changing(
        b.state, "t-huge", std::chrono::nanoseconds::max(),
        [](app::CancelHandle) -> git_core::Result<int> { return 7; },
        [done](app::ops::Outcome<int> out) { done->set_value(std::move(out)); });
    // An assertion is needed here, since get would block without limit if no outcome came.
    ASSERT_EQ(future.wait_for(app_test::kHangGuard), std::future_status::ready);
    EXPECT_EQ(future.get().value(), 7);
}

TEST(Runtime, AbandonedBlockingWorkReportsAsTaskFailure) {
    auto state = std::make_shared<app::AppState>();
    state->runtime = std::make_shared<app::Runtime>(1, 1);
    // The runtime is stopped before the work is handed over, so the work cannot run and its
    // outcome has to come from the refusal.
    state->runtime->stop();
    std::optional<app::ops::Outcome<int>> got;
    app::ops::run_cancellable(
        state, "t-stopped", std::chrono::seconds(1), [](app::CancelHandle) -> git_core::Result<int> { return 1; },
        [&](app::ops::Outcome<int> out) { got = std::move(out); });
    // Nothing waits here: the completion must have been called by the time run_cancellable
    // returns. That is also why it may capture a local by reference.
    ASSERT_TRUE(got.has_value());
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error().message, "engine task failed: the task was cancelled because the runtime is shutting down");
}

}  // namespace
