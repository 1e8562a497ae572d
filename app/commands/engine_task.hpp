// The one frame of the commands that work on a repository: the repository
// comes from the cache (a failure to open is the answer, before any work),
// the work runs with the runner's cancel flag, and its value is answered
// through the given function.
#pragma once

#include "app/commands/dispatcher.hpp"
#include "app/ops.hpp"
#include "app/page_stream.hpp"
#include "git_core/branches/state_after_stop.hpp"
#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <type_traits>
#include <utility>

namespace app::commands {

namespace detail {
// fn(git, repository, cancel, more...) with the runner's flag, or with its
// handle when fn takes that: work that hands its flag to threads of its own
// (the diff's worker) must keep it alive.
template <class Fn, class... More>
decltype(auto) call_engine(Fn& fn, const git_core::cli::GitProgram& git, const git_core::Repository& repo,
                           const CancelHandle& cancel, More&&... more) {
    if constexpr (std::is_invocable_v<Fn&, const git_core::cli::GitProgram&, const git_core::Repository&,
                                      const git_core::cli::CancelFlag&, More...>)
        return fn(git, repo, *cancel, std::forward<More>(more)...);
    else return fn(git, repo, cancel, std::forward<More>(more)...);
}
}  // namespace detail

// fn(git, repository, cancel) -> std::expected<T, E>, E git_core::EngineError or CommandError.
template <class Fn>
using EngineResult = decltype(detail::call_engine(std::declval<Fn&>(), std::declval<const git_core::cli::GitProgram&>(),
                                                  std::declval<const git_core::Repository&>(),
                                                  std::declval<const CancelHandle&>()));
template <class Fn>
using EngineValue = typename std::remove_cvref_t<EngineResult<Fn>>::value_type;

// Answers null on success.
inline void answer_null(const Reply& reply, ops::Outcome<void> out) { reply.outcome(std::move(out)); }

// What a changing command stopped by its flag adds to its "op.cancelled": the
// deadline's "op.timeout" takes it over, and the program's end, which stops
// only a command whose git has not begun writing, answers it as it is.
enum class StopDetail {
    repository_state,  // what the repository now is, read once git has ended (or that no git began)
    none,
};

namespace detail {
// The work of a runner: the repository, then the engine call.
template <class Fn>
auto engine_work(std::shared_ptr<AppState> state, std::string repo, Fn fn, StopDetail stop) {
    return [state = std::move(state), repo = std::move(repo), fn = std::move(fn),
            stop](CancelHandle cancel) mutable -> ops::Outcome<EngineValue<Fn>> {
        auto handle = state->repository(repo);
        if (!handle) return std::unexpected(CommandError::from_engine(std::move(handle.error())));
        auto out = ops::to_outcome(detail::call_engine(fn, state->git_program, **handle, cancel));
        // Before a git that writes has started nothing changed: no read holds up the answer.
        if (!out && stop == StopDetail::repository_state && out.error().code == "op.cancelled")
            out.error().detail = cancel->writing() ? git_core::branches::state_after_stop(state->git_program, **handle)
                                                   : std::string(git_core::branches::kStoppedBeforeGit);
        return out;
    };
}

template <class T, class Answer>
auto answer_with(const Reply& reply, Answer answer) {
    return [reply, answer = std::move(answer)](ops::Outcome<T> out) mutable { answer(reply, std::move(out)); };
}
}  // namespace detail

// Commands that change the repository and that cancel_operation must not
// reach: the deadline stops them, and the program's end too while their
// write has not begun (CancelFlag::stop_unless_writing).
// answer(reply, ops::Outcome<T>).
template <class Fn, class Answer>
void run_changing_on(Call& call, const CommonArgs& common, ops::Deadline deadline, Fn fn, Answer answer,
                     StopDetail stop = StopDetail::repository_state) {
    ops::run_changing(call.shared_state(), common.op_id, deadline,
                      detail::engine_work(call.shared_state(), common.repo, std::move(fn), stop),
                      detail::answer_with<EngineValue<Fn>>(call.reply(), std::move(answer)));
}

// Commands that cancel_operation may stop, registered under the opId: the
// reads, and the writes that a cancel leaves whole (delete_branches and the
// worktree commands, which mark each write with their CancelFlag). The
// deadline, cancel_operation and the program's end stop them; the program's
// end spares a write that has begun.
template <class Fn, class Answer>
void run_cancellable_on(Call& call, const CommonArgs& common, ops::Deadline deadline, Fn fn, Answer answer) {
    ops::run_cancellable(call.shared_state(), common.op_id, deadline,
                         detail::engine_work(call.shared_state(), common.repo, std::move(fn), StopDetail::none),
                         detail::answer_with<EngineValue<Fn>>(call.reply(), std::move(answer)));
}

// Streaming commands (`onPage`): fn(git, repository, cancel, stream, note) ->
// std::expected<void, CommandError> sends its instalments and terminal message on
// `stream` (a PageStream&). A failed open ends the stream with its error,
// which is also the call's answer; success answers null. `stop_wait` as for
// ops::run_streaming.
template <class Fn>
void run_streaming_on(Call& call, const CommonArgs& common, ops::Deadline deadline,
                      std::shared_ptr<shell::Channel> channel, Fn fn, ops::Deadline stop_wait = ops::Deadline::zero()) {
    ops::run_streaming(
        call.shared_state(), common.op_id, deadline, std::move(channel),
        [state = call.shared_state(), repo = common.repo, fn = std::move(fn)](
            CancelHandle cancel, std::shared_ptr<StreamChannel> ch,
            DeadlineNote note) mutable -> std::expected<void, CommandError> {
            PageStream stream(std::move(ch));
            auto handle = state->repository(repo);
            if (!handle)
                return std::unexpected(stream.fail(CommandError::from_engine(std::move(handle.error())), note));
            return detail::call_engine(fn, state->git_program, **handle, cancel, stream, note);
        },
        [reply = call.reply()](ops::Outcome<void> out) { reply.outcome(std::move(out)); }, stop_wait);
}

}  // namespace app::commands
