// The frame of the commands that call one engine operation on a repository:
// the repository comes from the cache (a failure to open is the answer), the
// operation runs with the runner's cancel flag, and its value is answered
// through the given function.
#pragma once

#include "app/commands/dispatcher.hpp"
#include "app/ops.hpp"
#include "git_core/branches/state_after_stop.hpp"
#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <type_traits>
#include <utility>

namespace app::commands {

// fn(git, repository, cancel) -> git_core::Result<T>.
template <class Fn>
using EngineResult = std::invoke_result_t<Fn&, const git_core::cli::GitProgram&, const git_core::Repository&,
                                          const git_core::cli::CancelFlag&>;

// Answers null on success.
inline void answer_null(const Reply& reply, ops::Outcome<void> out) { reply.outcome(std::move(out)); }

namespace detail {
template <class Fn>
auto engine_work(std::shared_ptr<AppState> state, std::string repo, Fn fn) {
    return [state = std::move(state), repo = std::move(repo),
            fn = std::move(fn)](CancelHandle cancel) mutable -> EngineResult<Fn> {
        auto handle = state->repository(repo);
        if (!handle) return std::unexpected(std::move(handle.error()));
        return fn(state->git_program, **handle, *cancel);
    };
}
}  // namespace detail

namespace detail {
// The engine work of a changing command: when the deadline stopped it, its
// "op.cancelled" carries what the repository now is, read once git has ended.
template <class Fn>
auto changing_work(std::shared_ptr<AppState> state, std::string repo, Fn fn) {
    using T = typename EngineResult<Fn>::value_type;
    return [state = std::move(state), repo = std::move(repo),
            fn = std::move(fn)](CancelHandle cancel) mutable -> std::expected<T, CommandError> {
        auto handle = state->repository(repo);
        if (!handle) return std::unexpected(CommandError::from_engine(std::move(handle.error())));
        auto result = fn(state->git_program, **handle, *cancel);
        if (result) {
            if constexpr (std::is_void_v<T>) return {};
            else return std::move(*result);
        }
        bool stopped = result.error().template is<git_core::Cancelled>();
        CommandError error = CommandError::from_engine(std::move(result.error()));
        if (stopped) error.detail = git_core::branches::state_after_stop(state->git_program, **handle);
        return std::unexpected(std::move(error));
    };
}
}  // namespace detail

// Commands that change the repository: only the deadline stops them.
// answer(reply, ops::Outcome<T>).
template <class Fn, class Answer>
void run_changing_on(Call& call, const CommonArgs& common, ops::Deadline deadline, Fn fn, Answer answer) {
    using T = typename EngineResult<Fn>::value_type;
    ops::run_changing(call.shared_state(), common.op_id, deadline,
                      detail::changing_work(call.shared_state(), common.repo, std::move(fn)),
                      [reply = call.reply(), answer = std::move(answer)](ops::Outcome<T> out) mutable {
                          answer(reply, std::move(out));
                      });
}

// Reading commands: registered under the opId, so cancel_operation reaches them.
template <class Fn, class Answer>
void run_cancellable_on(Call& call, const CommonArgs& common, ops::Deadline deadline, Fn fn, Answer answer) {
    using T = typename EngineResult<Fn>::value_type;
    ops::run_cancellable(call.shared_state(), common.op_id, deadline,
                         detail::engine_work(call.shared_state(), common.repo, std::move(fn)),
                         [reply = call.reply(), answer = std::move(answer)](ops::Outcome<T> out) mutable {
                             answer(reply, std::move(out));
                         });
}

}  // namespace app::commands
