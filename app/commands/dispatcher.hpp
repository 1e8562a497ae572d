// The command dispatcher: one handler per command name. The shell (or
// talvoru-invoke) hands every request to `Dispatcher::invoke`; inline commands
// answer before it returns, the others run as tasks on the runtime.
//
// Command groups register their handlers with `Dispatcher::add` from their own
// file (see groups.hpp); the mode of each comes from the command list.
#pragma once

#include "app/args.hpp"
#include "app/errors.hpp"
#include "app/ops.hpp"
#include "app/state.hpp"
#include "shell/bridge/bridge.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace app::commands {

// Answers one call; copies share the one responder (a second answer is ignored).
class Reply {
public:
    explicit Reply(std::shared_ptr<shell::Responder> responder) : responder_(std::move(responder)) {}

    void ok(shell::Json value) const;
    void ok_text(std::string json_text) const;
    void error(const CommandError& error) const;
    // The argument reader's plain-text rejection.
    void args_error(const ArgError& error) const;

    // A runner's answer: the value through `to_json`, or its error.
    template <class T, class F>
    void outcome(ops::Outcome<T> out, F&& to_json) const {
        if (out.has_value()) ok(to_json(std::move(out).value()));
        else error(out.error());
    }
    // A runner's answer: the value written as JSON text by `to_text`, or its error.
    template <class T, class F>
    void outcome_text(ops::Outcome<T> out, F&& to_text) const {
        if (out.has_value()) ok_text(to_text(std::move(out).value()));
        else error(out.error());
    }
    // A runner's answer whose value is already JSON (or converts to it).
    template <class T>
    void outcome(ops::Outcome<T> out) const {
        if (out.has_value()) ok(shell::Json(std::move(out).value()));
        else error(out.error());
    }
    // A streaming runner's answer: null on success.
    void outcome(ops::Outcome<void> out) const;

private:
    std::shared_ptr<shell::Responder> responder_;
};

// One request as a handler sees it.
class Call {
public:
    using OpenChannel = std::function<std::shared_ptr<shell::Channel>(const nlohmann::json&)>;

    Call(std::string name, nlohmann::json args, std::shared_ptr<shell::Responder> responder, OpenChannel open_channel,
         std::shared_ptr<AppState> state);

    const std::string& name() const { return args_.command(); }
    const Args& args() const { return args_; }
    const Reply& reply() const { return reply_; }
    AppState& state() const { return *state_; }
    const std::shared_ptr<AppState>& shared_state() const { return state_; }

    // The channel that the argument `key` (usually "onPage") refers to.
    ArgResult<std::shared_ptr<shell::Channel>> channel(std::string_view key) const;

private:
    Args args_;
    Reply reply_;
    OpenChannel open_channel_;
    std::shared_ptr<AppState> state_;
};

enum class Mode {
    inline_call,  // runs and answers on the thread that delivers the request
    spawned,      // runs as a task on the runtime's workers
};

using Handler = std::function<void(Call&)>;

// What the catalogue knows of each of the back end's command names.
struct CommandInfo {
    std::string_view name;
    Mode mode;
    bool takes_op_id;        // has an `opId` argument naming its operation
    bool streaming;          // sends its results on an `onPage` channel
    std::string_view group;  // the group whose file registers it (app/commands/<group>.cpp)
};

// The back end's commands, in the order of app/commands/commands.json, the one
// list for both ends: the build generates this table from it
// (cmake/command_list.cmake).
std::span<const CommandInfo> catalogue();
const CommandInfo* find_info(std::string_view name);

inline constexpr std::size_t kMinNameBytes = 4;
inline constexpr std::size_t kMaxNameBytes = 23;

class Dispatcher {
public:
    explicit Dispatcher(std::shared_ptr<AppState> state);

    // Binds the listed command `name` to `handler` in the mode the command
    // list gives it, replacing any earlier binding. A name that is not listed
    // is logged as an error and left unbound.
    void add(std::string_view name, Handler handler);
    // Binds any name (a test's own command, a stand-in for a listed one).
    void add(std::string name, Mode mode, Handler handler);
    bool has(std::string_view name) const;

    // True when the name is a command: the request has been answered or moved
    // into the command's task. False leaves it unanswered for the shell.
    bool invoke(shell::InvokeRequest&& request);

    const std::shared_ptr<AppState>& state() const { return state_; }

private:
    struct Entry {
        Mode mode;
        Handler handler;
    };
    std::shared_ptr<AppState> state_;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
};

// A dispatcher with every group's handlers.
std::shared_ptr<Dispatcher> make_dispatcher(std::shared_ptr<AppState> state);
// The function the host installs into the shell.
shell::InvokeHandler invoke_handler(std::shared_ptr<Dispatcher> dispatcher);

}  // namespace app::commands
