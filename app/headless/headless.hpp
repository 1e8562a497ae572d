// Hosting the back end without a window (talvoru-invoke): a responder that
// is waited for, a channel that prints each message as a line, an event sink
// that prints events, and the exit code of one command.
#pragma once

#include "app/commands/dispatcher.hpp"
#include "shell/bridge/bridge.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <string>

namespace app::headless {

inline constexpr int kExitOk = 0;
inline constexpr int kExitCommandError = 1;
inline constexpr int kExitUsage = 2;

// Where lines go: `out` gets answers, stream messages and events (one JSON
// text per line) and answers false once a line cannot be written (its reader
// is gone: a stream then stops as its page would); `err` gets the
// dispatcher's plain-text refusals. `out_pieces`, when given, writes one line
// of `out` from the pieces a writer hands it, each as it comes (a stream
// message of tens of megabytes is then never held whole); without it the
// pieces are gathered for `out`.
struct Lines {
    std::function<bool(const std::string&)> out;
    std::function<void(const std::string&)> err;
    std::function<bool(const shell::Channel::MessageWriter&)> out_pieces = nullptr;
};

// Prints `{"event":NAME,"payload":{...}}` lines while listening.
class PrintingEvents final : public shell::EventSink {
public:
    explicit PrintingEvents(Lines lines) : lines_(std::move(lines)) {}
    void emit(std::string_view event, const shell::Json& payload) override;
    void set_listening(bool on);

private:
    Lines lines_;
    std::mutex mutex_;
    bool listening_ = false;
};

class Host {
public:
    Host(std::shared_ptr<commands::Dispatcher> dispatcher, Lines lines);

    // Runs one command, prints its lines and answers the exit code: 0 answered
    // (a stream ended with "done"), 1 a CommandError (printed as one line), 2
    // not a command or unreadable arguments (text on `err`). Adds opId
    // "invoke-1" when absent and the command takes one; supplies onPage for a
    // streaming command, whose messages come first, the error record last.
    int run(const std::string& name, nlohmann::json args);

    // One request per line, {"command":NAME,"args":{...}}, each followed by
    // {"end":NAME,"exit":N}. Answers 0 at the end of input, or once it takes
    // no more requests.
    int run_lines(std::istream& in);

    // The program is ending: no request is taken after the one being
    // answered. Then waits, at most `limit`, until that one's lines are out.
    // Any thread.
    bool finish(std::chrono::steady_clock::duration limit);

private:
    int answer(const std::string& name, nlohmann::json args);
    // False once the host takes no more requests; else marks one as being answered.
    bool take_request();
    void request_answered();

    std::shared_ptr<commands::Dispatcher> dispatcher_;
    Lines lines_;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool answering_ = false;
    bool taking_ = true;
};

}  // namespace app::headless
