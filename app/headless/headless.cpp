#include "app/headless/headless.hpp"

#include "platform/log.hpp"
#include "platform/thread_queue.hpp"

#include <condition_variable>
#include <optional>
#include <string_view>
#include <tuple>

namespace app::headless {

namespace {

using shell::Json;

constexpr std::string_view kTarget = "talvoru_lib::headless";

constexpr const char* kChannelMarker = "__invoke_channel__";

class WaitingResponder final : public shell::Responder {
public:
    struct Answer {
        bool ok;
        Json value;
        std::optional<std::string> text;  // an answer given as JSON text, printed as it is
    };
    WaitingResponder() { std::tie(settle_, answer_) = platform::bounded_queue<Answer>(1); }
    // The first answer wins: later ones find the channel full (or nobody
    // waiting) and never wait themselves.
    void resolve(Json value) override { (void)settle_.try_send({true, std::move(value), std::nullopt}); }
    void resolve_text(std::string json_text) override { (void)settle_.try_send({true, Json(), std::move(json_text)}); }
    void reject(Json value) override { (void)settle_.try_send({false, std::move(value), std::nullopt}); }

    // Once: the answer is moved out (a large answer is not copied).
    Answer wait() { return std::move(*answer_.recv()); }

private:
    platform::Sender<Answer> settle_;
    platform::Receiver<Answer> answer_;
};

// What the host learns of one call's stream.
struct StreamWatch {
    std::mutex mutex;
    std::condition_variable cv;
    bool opened = false;
    bool released = false;
    std::optional<std::string> terminal_kind;

    // Until the stream's terminal message is out, or the channel is let go
    // without one. A work stuck past its deadline never lets go: its runner
    // ended the stream for it.
    void wait_ended() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return !opened || released || terminal_kind.has_value(); });
    }
};

// The "kind" of a stream message. The stream writes it as the first member
// with no spaces, so the known kinds are read from the prefix: parsing every
// instalment of a large diff would cost more than producing it. Anything else is
// parsed.
std::string message_kind(std::string_view text) {
    for (std::string_view kind : {"page", "done", "error"}) {
        std::string_view rest = text;
        if (!rest.starts_with(R"({"kind":")")) break;
        rest.remove_prefix(9);
        if (!rest.starts_with(kind)) continue;
        rest.remove_prefix(kind.size());
        if (rest.starts_with(R"(",)") || rest == R"("})") return std::string(kind);
    }
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) return {};
    auto kind = parsed.find("kind");
    return kind != parsed.end() && kind->is_string() ? kind->get<std::string>() : std::string();
}

class PrintingChannel final : public shell::Channel {
public:
    PrintingChannel(std::shared_ptr<StreamWatch> watch, Lines lines)
        : watch_(std::move(watch)), lines_(std::move(lines)) {}
    ~PrintingChannel() override {
        std::lock_guard lock(watch_->mutex);
        watch_->released = true;
        watch_->cv.notify_all();
    }
    std::optional<std::string> send(std::string json_text) override {
        std::string kind = message_kind(json_text);
        return printed(lines_.out(json_text), kind);
    }

    std::optional<std::string> send_pieces(const MessageWriter& write, std::size_t size_hint) override {
        if (!lines_.out_pieces) return Channel::send_pieces(write, size_hint);
        // The kind is read from the message's start, which holds the whole of
        // a terminal message (a few hundred bytes) and the kind of our stream's.
        constexpr std::size_t kStart = 4096;
        std::string start;
        const bool written = lines_.out_pieces([&](const PieceSink& sink) {
            write([&](std::string_view piece) {
                start.append(piece.substr(0, kStart - std::min(kStart, start.size())));
                return sink(piece);
            });
        });
        return printed(written, message_kind(start));
    }

private:
    std::optional<std::string> printed(bool written, const std::string& kind) {
        if (kind == "done" || kind == "error") {
            std::lock_guard lock(watch_->mutex);
            watch_->terminal_kind = kind;
            watch_->cv.notify_all();
        }
        if (!written) return std::string("the output is closed");
        return std::nullopt;
    }

    std::shared_ptr<StreamWatch> watch_;
    Lines lines_;
};

}  // namespace

void PrintingEvents::emit(std::string_view event, const shell::Json& payload) {
    {
        std::lock_guard lock(mutex_);
        if (!listening_) return;
    }
    shell::Json line = shell::Json::object();
    line["event"] = std::string(event);
    line["payload"] = payload;
    lines_.out(line.dump());
}

void PrintingEvents::set_listening(bool on) {
    std::lock_guard lock(mutex_);
    listening_ = on;
}

Host::Host(std::shared_ptr<commands::Dispatcher> dispatcher, Lines lines)
    : dispatcher_(std::move(dispatcher)), lines_(std::move(lines)) {}

bool Host::take_request() {
    std::lock_guard lock(mutex_);
    if (!taking_) return false;
    answering_ = true;
    return true;
}

void Host::request_answered() {
    std::lock_guard lock(mutex_);
    answering_ = false;
    idle_.notify_all();
}

bool Host::finish(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex_);
    // Said once: whether the end found a request in hand tells a line it cut
    // while still coming in (never taken, so never answered) from one it owes.
    if (taking_)
        platform::log::event(kTarget, platform::log::Level::info, "the end takes no request from now on",
                             {{"answering", answering_}});
    taking_ = false;
    return idle_.wait_for(lock, limit, [&] { return !answering_; });
}

int Host::run(const std::string& name, nlohmann::json args) {
    if (!take_request()) return kExitUsage;
    int code = answer(name, std::move(args));
    request_answered();
    return code;
}

int Host::answer(const std::string& name, nlohmann::json args) {
    if (!dispatcher_->has(name)) {
        lines_.err(shell::command_not_found_text(name));
        return kExitUsage;
    }
    if (!args.is_object()) {
        lines_.err("invalid args for command `" + name + "`: the arguments must be a JSON object");
        return kExitUsage;
    }
    const commands::CommandInfo* info = commands::find_info(name);
    bool streaming = info && info->streaming;
    if (info && info->takes_op_id && !args.contains("opId")) args["opId"] = "invoke-1";
    if (streaming) args["onPage"] = nlohmann::json{{kChannelMarker, 1}};

    auto watch = std::make_shared<StreamWatch>();
    auto responder = std::make_shared<WaitingResponder>();
    shell::InvokeRequest request;
    request.command = name;
    request.args = std::move(args);
    request.responder = responder;
    request.open_channel = [watch, lines = lines_](const nlohmann::json& v) -> std::shared_ptr<shell::Channel> {
        if (!v.is_object() || !v.contains(kChannelMarker)) return nullptr;
        {
            std::lock_guard lock(watch->mutex);
            if (watch->opened) return nullptr;  // one channel per call
            watch->opened = true;
        }
        return std::make_shared<PrintingChannel>(watch, lines);
    };
    if (!dispatcher_->invoke(std::move(request))) {
        lines_.err(shell::command_not_found_text(name));
        return kExitUsage;
    }

    WaitingResponder::Answer answer = responder->wait();
    watch->wait_ended();

    if (!answer.ok) {
        if (answer.value.is_string()) {
            lines_.err(answer.value.get<std::string>());
            return kExitUsage;
        }
        lines_.out(answer.value.dump());
        return kExitCommandError;
    }
    bool opened = false;
    std::optional<std::string> terminal;
    {
        std::lock_guard lock(watch->mutex);
        opened = watch->opened;
        terminal = watch->terminal_kind;
    }
    if (streaming && opened) return terminal == "done" ? kExitOk : kExitCommandError;
    lines_.out(answer.text ? std::move(*answer.text) : answer.value.dump());
    return kExitOk;
}

int Host::run_lines(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (!take_request()) {
            platform::log::event(kTarget, platform::log::Level::info,
                                 "a request line read once the program was ending is not taken",
                                 {{"bytes", line.size()}});
            break;
        }
        auto request = nlohmann::json::parse(line, nullptr, false);
        std::string name;
        int code = kExitUsage;
        if (!request.is_object() || !request.contains("command") || !request["command"].is_string()) {
            lines_.err("each line must be {\"command\":NAME,\"args\":{...}}");
        } else {
            name = request["command"].get<std::string>();
            nlohmann::json args = request.contains("args") ? std::move(request["args"]) : nlohmann::json::object();
            code = answer(name, std::move(args));
        }
        shell::Json end = shell::Json::object();
        end["end"] = name;
        end["exit"] = code;
        lines_.out(end.dump());
        request_answered();
    }
    return kExitOk;
}

}  // namespace app::headless
