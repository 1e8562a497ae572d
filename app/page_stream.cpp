/*
 * Frames a stream's messages as JSON text and sends them through two layers. PageStream belongs to
 * the work: it numbers the instalments and remembers whether it has finished. StreamChannel sits
 * below it, may be shared with another thread, and decides under its mutex whether a message may
 * still go. The three page methods differ only in how the data arrives, and done, fail,
 * finish_error and the destructor all meet in finish. In StreamChannel's answers an empty optional
 * means sent and a string is the reason for refusal.
 */
#include "app/page_stream.hpp"

#include "platform/log.hpp"

namespace app {

namespace {
// The design names the streams' target after their channels.
constexpr std::string_view kTarget = "talvoru_lib::channels";
}  // namespace

std::string page_message(std::uint32_t seq, const nlohmann::ordered_json& data) {
    // An ordered object keeps insertion order, so the keys come out as kind, seq, data, the same
    // layout page_message_head writes by hand.
    nlohmann::ordered_json msg = nlohmann::ordered_json::object();
    msg["kind"] = "page";
    msg["seq"] = seq;
    msg["data"] = data;
    return msg.dump();
}

namespace {
// Leaves the object open after "data": so the caller must append exactly one JSON value and the
// closing brace. For seq 0 the head is 30 characters long.
void page_message_head(std::string& out, std::uint32_t seq) {
    out += "{\"kind\":\"page\",\"seq\":";
    out += std::to_string(seq);
    out += ",\"data\":";
}
}  // namespace

std::string page_message_text(std::uint32_t seq, std::string_view data_json) {
    std::string out;
    page_message_head(out, seq);
    out += data_json;
    out += '}';
    return out;
}

std::string done_message() { return R"({"kind":"done"})"; }

std::string error_message(const CommandError& error) {
    nlohmann::ordered_json msg = nlohmann::ordered_json::object();
    msg["kind"] = "error";
    msg["error"] = error.serialize();
    return msg.dump();
}

CommandError terminal_error(CommandError error, const DeadlineNote& note) {
    if (error.code != "op.cancelled") return error;
    CommandError terminal{"op.cancelled", "The operation was cancelled", std::nullopt};
    if (note) {
        // The note is shared with the runner's side, so its error is copied under the lock.
        std::lock_guard lock(note->mutex);
        if (note->error) terminal = *note->error;
    }
    // What the work found once git had stopped (a pull's repository) stays.
    terminal.detail = std::move(error.detail);
    return terminal;
}

StreamChannel::StreamChannel(std::shared_ptr<shell::Channel> channel) : channel_(std::move(channel)) {}

std::optional<std::string> StreamChannel::send(std::string json_text) {
    // The lock spans both the check and the send; otherwise another thread's terminal message
    // could go out between them and be followed by a page.
    std::lock_guard lock(mutex_);
    if (ended_) return std::string("the stream has ended");
    if (!channel_) return std::string("no channel");
    return channel_->send(std::move(json_text));
}

std::optional<std::string> StreamChannel::send_pieces(const shell::Channel::MessageWriter& write,
                                                      std::size_t size_hint) {
    // Held until the whole message is written: an end from another thread waits for the last
    // piece, and `write` must not call back into this object, whose mutex is not recursive.
    std::lock_guard lock(mutex_);
    if (ended_) return std::string("the stream has ended");
    if (!channel_) return std::string("no channel");
    return channel_->send_pieces(write, size_hint);
}

std::optional<std::string> StreamChannel::end(std::string json_text) {
    std::lock_guard lock(mutex_);
    if (ended_) return std::string("the stream has ended");
    // Set before the channel is tried, so a terminal message that is refused still ends the stream
    // and is not sent again.
    ended_ = true;
    if (!channel_) return std::string("no channel");
    return channel_->send(std::move(json_text));
}

PageStream::PageStream(std::shared_ptr<StreamChannel> channel) : channel_(std::move(channel)) {}

PageStream::PageStream(std::shared_ptr<shell::Channel> channel)
    : channel_(std::make_shared<StreamChannel>(std::move(channel))) {}

PageStream::~PageStream() {
    // Reached when the work returns early or throws before it has sent a terminal message.
    if (!finished_) finish_error(CommandError::internal("The stream ended without a terminal message"));
}

std::expected<void, std::string> PageStream::page(const nlohmann::ordered_json& data) {
    if (finished_) return std::unexpected(std::string("the stream has finished"));
    // The number is used up even if the channel then refuses the page.
    std::uint32_t seq = next_seq_++;
    return send_page(page_message(seq, data));
}

std::expected<void, std::string> PageStream::page_text(std::string data_json) {
    if (finished_) return std::unexpected(std::string("the stream has finished"));
    // The message is made around the data, in its own storage: an instalment
    // of tens of megabytes is moved along, not copied into fresh memory.
    std::string head;
    page_message_head(head, next_seq_++);
    data_json.insert(0, head);
    data_json += '}';
    return send_page(std::move(data_json));
}

std::expected<void, std::string> PageStream::page_pieces(const shell::Channel::MessageWriter& write_data,
                                                         std::size_t size_hint) {
    if (finished_) return std::unexpected(std::string("the stream has finished"));
    std::string head;
    page_message_head(head, next_seq_++);
    auto message = [&](const shell::Channel::PieceSink& sink) {
        if (!sink(head)) return;
        bool open = true;
        // Once the sink refuses a piece, `open` stays false: later pieces are not offered to it,
        // the writer is told false each time, and the closing brace is left out.
        write_data([&](std::string_view piece) { return open = open && sink(piece); });
        if (open) sink("}");
    };
    // The hint covers the whole message: head, data and one closing brace, so 30 + 1000 + 1 = 1031
    // for page 0 with a data hint of 1000.
    if (auto refused = channel_->send_pieces(message, head.size() + size_hint + 1))
        return std::unexpected(std::move(*refused));
    return {};
}

std::expected<void, std::string> PageStream::send_page(std::string text) {
    if (auto refused = channel_->send(std::move(text))) return std::unexpected(std::move(*refused));
    return {};
}

void PageStream::done() { finish(done_message()); }

CommandError PageStream::fail(CommandError error, const DeadlineNote& note) {
    CommandError terminal = terminal_error(std::move(error), note);
    finish(error_message(terminal));
    return terminal;
}

void PageStream::finish_error(const CommandError& error) { finish(error_message(error)); }

void PageStream::finish(std::string message) {
    if (finished_) return;
    // A refusal below is only logged, as the runner may have ended the stream first.
    finished_ = true;
    if (auto refused = channel_->end(std::move(message)))
        platform::log::event(kTarget, platform::log::Level::debug, "stream receiver is gone", {{"reason", *refused}});
}

}  // namespace app
