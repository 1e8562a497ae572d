// Page streams: how a streaming command's blocking work sends numbered
// instalments and exactly one terminal message ("done" or "error") on its `onPage`
// channel. One stream per call; used by one thread (the work's).
#pragma once

#include "app/deadline_note.hpp"
#include "app/errors.hpp"
#include "shell/bridge/bridge.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Serialised stream messages: {kind "page", seq, data} / {kind "done"} /
// {kind "error", error}.
std::string page_message(std::uint32_t seq, const nlohmann::ordered_json& data);
// Same with `data` already serialised (for instalments written by a streaming writer).
std::string page_message_text(std::uint32_t seq, std::string_view data_json);
std::string done_message();
std::string error_message(const CommandError& error);

// The error that ends a stream after a failure: "op.cancelled" becomes the
// runner's deadline error when the note holds one, else "The operation was
// cancelled"; any other error is kept as it is.
CommandError terminal_error(CommandError error, const DeadlineNote& note);

// The one way to a stream's channel, shared by its work and its runner: the
// runner ends the stream of a work still running past its deadline (a read
// stuck in the kernel), and the work's messages after that are refused as a
// gone receiver's would be. Also ends at most once when several threads race.
class StreamChannel {
public:
    explicit StreamChannel(std::shared_ptr<shell::Channel> channel);
    // Refused once the stream has ended.
    std::optional<std::string> send(std::string json_text);
    // The same with the message written in pieces (shell::Channel::send_pieces).
    std::optional<std::string> send_pieces(const shell::Channel::MessageWriter& write, std::size_t size_hint);
    // Sends the terminal message unless one went already.
    std::optional<std::string> end(std::string json_text);

private:
    std::mutex mutex_;
    std::shared_ptr<shell::Channel> channel_;
    bool ended_ = false;
};

class PageStream {
public:
    explicit PageStream(std::shared_ptr<StreamChannel> channel);
    explicit PageStream(std::shared_ptr<shell::Channel> channel);
    // Unfinished: ends the stream with "The stream ended without a terminal message".
    ~PageStream();
    PageStream(const PageStream&) = delete;
    PageStream& operator=(const PageStream&) = delete;

    // Sends one numbered instalment. Answers the channel's refusal reason; an
    // instalment after the terminal message is dropped (answered as "finished").
    std::expected<void, std::string> page(const nlohmann::ordered_json& data);
    // The same with the data already written: the message is made in its storage.
    std::expected<void, std::string> page_text(std::string data_json);
    // The same with the data written in pieces by `write_data`, handed on as
    // they come where the channel can: an instalment of tens of megabytes
    // then reaches its reader while it is written, and is never held whole.
    std::expected<void, std::string> page_pieces(const shell::Channel::MessageWriter& write_data,
                                                 std::size_t size_hint);

    void done();
    // Ends the stream after a failure (cancellation rule applied) and answers
    // the terminal error, which is also what the call must be rejected with.
    CommandError fail(CommandError error, const DeadlineNote& note);
    // Ends the stream with an error as it is.
    void finish_error(const CommandError& error);

    bool finished() const { return finished_; }
    std::uint32_t next_seq() const { return next_seq_; }

private:
    std::expected<void, std::string> send_page(std::string text_for_seq);
    void finish(std::string message);

    std::shared_ptr<StreamChannel> channel_;
    std::uint32_t next_seq_ = 0;
    bool finished_ = false;
};

}  // namespace app
