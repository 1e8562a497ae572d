/*
 * Checks the messages a page stream puts on its channel: pages numbered from 0, then one terminal
 * message, done or an error. A recording channel stands in for the window, and several tests keep
 * the stream in an inner scope because its destructor may still send something; the channel is
 * read after that scope has closed. The remaining tests cover how a command error becomes the
 * terminal error and how page text is built.
 */
#include "app/commands/remotes_json.hpp"
#include "app/page_stream.hpp"
#include "dispatch_harness.hpp"

namespace {

using app::PageStream;
using app_test::Json;
using app_test::RecordingChannel;

TEST(PageStream, DropWithoutTerminalSendsInternal) {
    auto channel = std::make_shared<RecordingChannel>();
    {
        // Neither done() nor an error is called, so the second message has to come from the
        // destructor.
        PageStream stream(channel);
        (void)stream.page(nlohmann::ordered_json{{"a", 1}});
    }
    auto messages = channel->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(
        messages[1].dump(),
        R"({"kind":"error","error":{"code":"internal","message":"The stream ended without a terminal message"}})");
}

TEST(PageStream, NothingFollowsTheTerminal) {
    auto channel = std::make_shared<RecordingChannel>();
    {
        PageStream stream(channel);
        stream.done();
        // A page after the terminal is refused and takes no number, so next_seq() stays 0.
        EXPECT_FALSE(stream.page(nlohmann::ordered_json{{"late", true}}).has_value());
        stream.finish_error(app::CommandError::internal("late"));
        EXPECT_EQ(stream.next_seq(), 0u);
    }
    EXPECT_EQ(channel->messages(), (std::vector<Json>{Json{{"kind", "done"}}}));
}

TEST(PageStream, RefusedPageKeepsItsNumber) {
    auto channel = std::make_shared<RecordingChannel>();
    PageStream stream(channel);
    ASSERT_TRUE(stream.page(nlohmann::ordered_json(1)).has_value());
    channel->close();
    // Unlike a page after done(), one refused by a closed channel does use up its number: the
    // first page took 0, this one 1, and next_seq() gives 2.
    auto refused = stream.page(nlohmann::ordered_json(2));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "the page is gone");
    EXPECT_EQ(stream.next_seq(), 2u);
    stream.done();  // refused too: logged, nothing else
    EXPECT_TRUE(stream.finished());
    EXPECT_EQ(channel->messages().size(), 1u);
}

TEST(PageStream, SyncPagesShareOneNumbering) {
    auto channel = std::make_shared<RecordingChannel>();
    {
        PageStream stream(channel);
        // Three progress lines take 0 to 2 and the result takes 3; with done, which has no number,
        // that makes five messages.
        for (auto line : {"Counting objects", "Compressing", "Writing"})
            (void)stream.page(app::commands::sync_progress(line));
        (void)stream.page(app::commands::sync_result({"main -> main"}));
        stream.done();
    }
    auto m = channel->messages();
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].dump(), R"({"kind":"page","seq":0,"data":{"kind":"progress","line":"Counting objects"}})");
    EXPECT_EQ(m[3].dump(), R"({"kind":"page","seq":3,"data":{"kind":"result","summary":["main -> main"]}})");
    EXPECT_EQ(m[4].dump(), R"({"kind":"done"})");
    EXPECT_EQ(app::commands::sync_outcome(nlohmann::ordered_json{{"state", "clean"}}).dump(),
              R"({"kind":"outcome","outcome":{"state":"clean"}})");
}

TEST(PageStream, FailAppliesTheCancellationRule) {
    auto note = std::make_shared<app::DeadlineNoteSlot>();
    auto cancelled = app::CommandError::from_engine(git_core::Cancelled{});
    auto detailed = app::CommandError::from_engine(git_core::GitFailed{128, "push", "rejected"});

    EXPECT_EQ(app::terminal_error(detailed, note), detailed) << "other errors pass unchanged, detail included";
    EXPECT_EQ(app::terminal_error(cancelled, note),
              (app::CommandError{"op.cancelled", "The operation was cancelled", std::nullopt}));
    // The slot is read when the terminal error is made, so the same cancellation now reads as a
    // timeout.
    note->error = app::ops::timeout_error("op-1", std::chrono::seconds(30));
    EXPECT_EQ(app::terminal_error(cancelled, note).message, "op-1 took longer than 30 s and was stopped");

    auto channel = std::make_shared<RecordingChannel>();
    {
        PageStream stream(channel);
        // fail() returns the error it sent, so the caller can answer with the same one.
        EXPECT_EQ(stream.fail(detailed, note), detailed);
    }
    EXPECT_EQ(
        channel->messages(),
        (std::vector<Json>{Json::parse(
            R"({"kind":"error","error":{"code":"git.cli_failed","message":"git push failed: rejected","detail":"rejected"}})")}));
}

TEST(PageStream, PageTextCarriesSerialisedData) {
    // The data arrives as JSON text and is placed as it is, not quoted as a string.
    EXPECT_EQ(app::page_message_text(4, R"({"x":[1,2]})"), R"({"kind":"page","seq":4,"data":{"x":[1,2]}})");
}

}  // namespace
