// What the shell hands the back end, and what the back end hands back.
//
// The shell knows nothing of git: it turns each page request into an
// `InvokeRequest` and gives it to the one handler the application installs.
// The same types serve the window (shell/) and the headless `talvoru-invoke`.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// One channel the page created for one call (the `onPage` argument).
// Messages are delivered to the page in the order `send` is called; the shell
// numbers them itself. Safe to call from any thread.
class Channel {
public:
    // Takes the next piece of a message; false once the message can go no further.
    using PieceSink = std::function<bool(std::string_view piece)>;
    // Writes a message's pieces, in order, into the sink it is given.
    using MessageWriter = std::function<void(const PieceSink&)>;

    virtual ~Channel() = default;
    // Hands one JSON text to the page. Answers the reason when the page end is
    // gone (window reloaded, handler dropped); the message is then lost.
    virtual std::optional<std::string> send(std::string json_text) = 0;
    // Hands one JSON text, written in pieces, to the page: the message is the
    // pieces joined. Here they are gathered (room for `size_hint` bytes made
    // first) and sent whole; a channel that can pass pieces on as they come
    // does, so a message of tens of megabytes is never held whole.
    virtual std::optional<std::string> send_pieces(const MessageWriter& write, std::size_t size_hint) {
        std::string text;
        text.reserve(size_hint);
        write([&text](std::string_view piece) {
            text += piece;
            return true;
        });
        return send(std::move(text));
    }
};

// Answers and events are `ordered_json`: key order is part of the wire format.
using Json = nlohmann::ordered_json;

// Answers one request exactly once. Safe to call from any thread; a second
// answer is ignored. Dropping it unanswered leaves the page's promise pending,
// so every path must answer.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(Json value) = 0;
    // An answer written as JSON text without a tree: a large answer of many
    // small values, which costs less to write than to build and dump. The
    // text must be valid UTF-8 (the writers make their strings so); it may go
    // to the page as it is. A responder that needs the value reads it back.
    virtual void resolve_text(std::string json_text) { resolve(Json::parse(json_text, nullptr, false)); }
    // `value` is a CommandError object, or a plain string for the shell's own
    // rejections ("Command {} not found", "invalid args ...").
    virtual void reject(Json value) = 0;
};

// Emits a named event with a JSON payload to the page, from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const Json& payload) = 0;
};

struct InvokeRequest {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    std::shared_ptr<Responder> responder;
    // Turns the page's channel reference (the value of an argument such as
    // `onPage`) into a channel handle; nothing when the value names no channel.
    std::function<std::shared_ptr<Channel>(const nlohmann::json&)> open_channel;
};

// Answers true when the command name is known (the request was answered or
// taken over); false leaves the request to the shell, which rejects it with
// "Command {} not found".
using InvokeHandler = std::function<bool(InvokeRequest&&)>;

inline std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace shell
