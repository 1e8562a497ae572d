/*
 * Keeps the table from command names to handlers and answers requests through it. make_dispatcher
 * fills the table by way of the command groups, and invoke then looks up the name, packs the
 * request into a Call and runs the handler on the current thread or as a runtime task. Both ways
 * go through run_guarded, which turns an exception into an error answer. The table has no lock, so
 * registration belongs before requests start to arrive.
 */
#include "app/commands/dispatcher.hpp"

#include "app/commands/groups.hpp"
#include "app/runtime.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

#include <exception>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands";

// Checked ahead of the table lookup in has and invoke but not in add, so a handler bound to a name
// outside 4 to 23 bytes is never reached.
bool name_length_ok(std::string_view name) { return name.size() >= kMinNameBytes && name.size() <= kMaxNameBytes; }

// If the handler had already answered before it threw, the error sent here is the second answer
// and is ignored; the log entry still records the failure.
void run_guarded(const Handler& handler, Call& call) {
    try {
        handler(call);
    } catch (const std::exception& e) {
        // Nothing may leave a command but its answer.
        platform::log::event(kTarget, platform::log::Level::error, "command threw",
                             {{"command", call.name()}, {"error", e.what()}});
        call.reply().error(CommandError::internal(fmt::format("{} failed: {}", call.name(), e.what())));
    } catch (...) {
        platform::log::event(kTarget, platform::log::Level::error, "command threw", {{"command", call.name()}});
        call.reply().error(CommandError::internal(fmt::format("{} failed", call.name())));
    }
}

}  // namespace

void Reply::ok(shell::Json value) const {
    // Without a responder the answer is dropped silently, here and in the other replies.
    if (responder_) responder_->resolve(std::move(value));
}

void Reply::ok_text(std::string json_text) const {
    if (responder_) responder_->resolve_text(std::move(json_text));
}

void Reply::error(const CommandError& error) const {
    if (responder_) responder_->reject(error.serialize());
}

void Reply::args_error(const ArgError& error) const {
    if (responder_) responder_->reject(shell::Json(error.text));
}

void Reply::outcome(ops::Outcome<void> out) const {
    if (!out) return error(out.error());
    ok(nullptr);
}

Call::Call(std::string name, nlohmann::json args, std::shared_ptr<shell::Responder> responder, OpenChannel open_channel,
           std::shared_ptr<AppState> state)
    : args_(std::move(name), std::move(args)),
      reply_(std::move(responder)),
      open_channel_(std::move(open_channel)),
      state_(std::move(state)) {}

ArgResult<std::shared_ptr<shell::Channel>> Call::channel(std::string_view key) const {
    const nlohmann::json* v = args_.find(key);
    if (!v) return std::unexpected(args_.missing(key));
    // A request that came without a way to open channels and a value that opens none end in the
    // same error.
    std::shared_ptr<shell::Channel> channel = open_channel_ ? open_channel_(*v) : nullptr;
    if (!channel) return std::unexpected(args_.invalid(key, read::invalid_type(*v, "a channel reference")));
    return channel;
}

// The pointer refers to an entry of the catalogue itself and is null for a name that is not
// listed.
const CommandInfo* find_info(std::string_view name) {
    for (const auto& info : catalogue())
        if (info.name == name) return &info;
    return nullptr;
}

Dispatcher::Dispatcher(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

void Dispatcher::add(std::string_view name, Handler handler) {
    const CommandInfo* info = find_info(name);
    if (!info) {
        platform::log::event(kTarget, platform::log::Level::error, "command is not in the command list",
                             {{"command", std::string(name)}});
        return;
    }
    add(std::string(name), info->mode, std::move(handler));
}

void Dispatcher::add(std::string name, Mode mode, Handler handler) {
    // A new binding swaps the pointer instead of changing the entry, so a task still running the
    // earlier handler keeps it.
    entries_[std::move(name)] = std::make_shared<const Entry>(Entry{mode, std::move(handler)});
}

bool Dispatcher::has(std::string_view name) const {
    return name_length_ok(name) && entries_.contains(std::string(name));
}

bool Dispatcher::invoke(shell::InvokeRequest&& request) {
    // Nothing has been moved out of the request until the name is found, so on false the caller
    // still holds it whole and can answer it.
    if (!name_length_ok(request.command)) return false;
    auto it = entries_.find(request.command);
    if (it == entries_.end()) return false;
    // This copy goes into the task and keeps the handler alive there, even if the name is bound
    // anew meanwhile.
    std::shared_ptr<const Entry> entry = it->second;
    auto call = std::make_shared<Call>(std::move(request.command), std::move(request.args),
                                       std::move(request.responder), std::move(request.open_channel), state_);
    // With no runtime, a spawned command also runs here and has answered or failed by the time
    // invoke returns.
    if (entry->mode == Mode::inline_call || !state_->runtime) {
        run_guarded(entry->handler, *call);
        return true;
    }
    // Taken after the program's end stopped the runtime: answered all the same.
    state_->runtime->spawn(
        [entry, call] { run_guarded(entry->handler, *call); },
        [call] {
            call->reply().error(CommandError::internal(fmt::format("{} failed: {}", call->name(), kAbandonedText)));
        });
    return true;
}

std::shared_ptr<Dispatcher> make_dispatcher(std::shared_ptr<AppState> state) {
    auto dispatcher = std::make_shared<Dispatcher>(std::move(state));
    register_command_groups(*dispatcher);
    return dispatcher;
}

shell::InvokeHandler invoke_handler(std::shared_ptr<Dispatcher> dispatcher) {
    // The returned function holds a share of the dispatcher, which therefore lives as long as the
    // function does.
    return [dispatcher](shell::InvokeRequest&& request) { return dispatcher->invoke(std::move(request)); };
}

}  // namespace app::commands
