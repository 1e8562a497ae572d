// The frame of the database commands (repository list and projects, the
// "index" group on the wire): the work runs on the blocking pool, takes no
// operation id and has no deadline; a task that cannot give its result back
// answers "internal" "index task failed: {}".
#pragma once

#include "app/commands/dispatcher.hpp"
#include "app/database_access.hpp"
#include "app/errors.hpp"
#include "app/runtime.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace app::commands {

inline CommandError database_task_failed(std::string_view why) {
    return CommandError::internal(fmt::format("index task failed: {}", why));
}

// Runs `work(AppState&) -> CommandResult<T>` on the blocking pool and answers
// `to_json(T)` or the error.
template <class Work, class ToJson>
void run_database_task(Call& call, Work work, ToJson to_json) {
    Reply reply = call.reply();
    call.state().runtime->spawn_blocking(
        [reply, state = call.shared_state(), work = std::move(work), to_json = std::move(to_json)]() mutable {
            try {
                auto out = work(*state);
                if (!out) return reply.error(out.error());
                reply.ok(to_json(std::move(*out)));
            } catch (const std::exception& e) {
                reply.error(database_task_failed(e.what()));
            } catch (...) {
                reply.error(database_task_failed("the task panicked"));
            }
        },
        [reply] { reply.error(database_task_failed(kAbandonedText)); });
}

// with_database whose failure is already a CommandError; no value answers monostate.
template <class F>
auto on_database(AppState& state, F&& fn) {
    auto out = with_database(state, std::forward<F>(fn));
    using T = typename decltype(out)::value_type;
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    if (!out) return CommandResult<Value>(fail(CommandError::from_index(std::move(out.error()))));
    if constexpr (std::is_void_v<T>) {
        return CommandResult<Value>();
    } else {
        return CommandResult<Value>(std::move(*out));
    }
}

}  // namespace app::commands
