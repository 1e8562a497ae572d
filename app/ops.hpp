// The operation table and the three runners (cancellable, changing,
// streaming). A runner hands the work to the blocking pool, races it against
// the deadline without holding a thread, and calls `done` exactly once, on a
// runtime thread, with the work's answer or the runner's own error. A work
// that has begun a write (CancelFlag::begin_write) is waited for to its end
// and answers for itself, past its deadline and at the program's end.
#pragma once

#include "app/errors.hpp"
#include "app/page_stream.hpp"
#include "app/state.hpp"
#include "shell/bridge/bridge.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace app::ops {

using Deadline = std::chrono::nanoseconds;

// Common deadlines of the command tables.
inline constexpr Deadline kReadDeadline = std::chrono::seconds(30);
inline constexpr Deadline kChangeDeadline = std::chrono::seconds(600);
// After the deadline of a command that changes a repository, how long its
// work has to stop git (which removes its locks within git_core's grace)
// and read the repository again, so the answer says what it now is.
inline constexpr Deadline kStopWait = std::chrono::seconds(10);
// At the program's end, how long work that has not begun a write has to stop.
inline constexpr Deadline kEndWait = std::chrono::seconds(2);
// A deadline too large for the clock: 30 years, in practice none.
inline constexpr Deadline kNoDeadline = std::chrono::seconds(946'080'000);

// A deadline given in seconds (a command line's): nothing for NaN or a
// negative number; a number too large for the clock (or infinite) is
// kNoDeadline. Clamped before it is converted, which would overflow.
std::optional<Deadline> deadline_from_seconds(double seconds);

CancelHandle register_operation(OperationTable& table, const std::string& op_id);
void finish_operation(OperationTable& table, const std::string& op_id);
bool cancel(OperationTable& table, const std::string& op_id);

// The deadline a runner applies: the command's own unless the state overrides it.
Deadline applied_deadline(const AppState& state, Deadline deadline);

// "30", "600", "0.5": the deadline in seconds, shortest decimal form.
std::string seconds_text(Deadline deadline);
CommandError timeout_error(std::string_view op_id, Deadline deadline);
CommandError task_failed_error(std::string_view why);

template <class T>
using Outcome = std::expected<T, CommandError>;

// The work's answer as the runner's answer: engine errors become command
// errors, command errors pass unchanged.
template <class T>
Outcome<T> to_outcome(std::expected<T, CommandError> r) {
    return r;
}
template <class T>
Outcome<T> to_outcome(std::expected<T, git_core::EngineError> r) {
    if (r) {
        if constexpr (std::is_void_v<T>) return {};
        else return std::move(*r);
    }
    return std::unexpected(CommandError::from_engine(std::move(r.error())));
}
template <class T>
Outcome<T> to_outcome(std::expected<T, repo_index::IndexError> r) {
    if (r) {
        if constexpr (std::is_void_v<T>) return {};
        else return std::move(*r);
    }
    return std::unexpected(CommandError::from_index(std::move(r.error())));
}

namespace detail {

// stopped: the deadline passed and the work ended within the stop wait;
// cancelled: the program ended and the work did not answer in time.
enum class End { completed, timed_out, failed, stopped, cancelled };

struct Race {
    // Runs on the blocking pool; may throw (that is a task failure).
    std::move_only_function<void()> work;
    // Runs once when the deadline wins, before `settle`.
    std::move_only_function<void()> on_deadline;
    // Runs once when the program's end tells the work to stop (unless its
    // write has begun); the work then answers for itself ("op.cancelled").
    std::move_only_function<void()> on_end{};
    // Runs exactly once: completed, timed out, stopped, or failed with a reason.
    std::move_only_function<void(End, std::string)> settle;
    // After the deadline, how long the work may take to end before the race
    // is settled without it; zero settles at the deadline.
    Deadline stop_wait{0};
    // Whether the work has begun a write: the race then waits for its answer,
    // however late. Empty: it never writes.
    std::function<bool()> writing{};
    // Where the work is listed while it runs, for the program's end (an
    // alias of the state, which it keeps alive until the work has returned).
    std::shared_ptr<RunningWorks> running{};
};

// Waits on the work's completion and one timer together; prefers the work's
// answer when both are ready. `deadline` overflowing the clock means 30 years.
void race(Runtime& runtime, Deadline deadline, Race race);

// What the runner answers for how the race ended.
// A work that ended after the deadline stopped it answers "op.timeout" with
// the work's detail (what the repository now is); one that finished all the
// same answers what it did.
template <class T>
Outcome<T> runner_answer(End end, std::optional<Outcome<T>>& answer, std::string_view op_id, Deadline deadline,
                         std::string_view why) {
    if (end == End::timed_out) return std::unexpected(timeout_error(op_id, deadline));
    if (end == End::cancelled) return std::unexpected(CommandError::from_engine(git_core::Cancelled{}));
    if (end == End::stopped && answer.has_value() && !answer->has_value() &&
        (answer->error().code == "op.cancelled" || answer->error().code == "op.timeout")) {
        CommandError stopped = timeout_error(op_id, deadline);
        stopped.detail = std::move(answer->error().detail);
        return std::unexpected(std::move(stopped));
    }
    if (end == End::failed || !answer.has_value()) return std::unexpected(task_failed_error(why));
    return std::move(*answer);
}

template <class Work>
using WorkValue = typename std::invoke_result_t<Work&, CancelHandle>::value_type;

template <class T, class Done>
void run_with_flag(std::shared_ptr<AppState> state, std::string op_id, Deadline deadline, CancelHandle flag,
                   bool registered, Deadline stop_wait, std::move_only_function<Outcome<T>(CancelHandle)> work,
                   Done done) {
    auto answer = std::make_shared<std::optional<Outcome<T>>>();
    Runtime& runtime = *state->runtime;
    deadline = applied_deadline(*state, deadline);
    race(
        runtime, deadline,
        Race{
            .work = [answer, flag, work = std::move(work)]() mutable { *answer = work(flag); },
            .on_deadline = [flag] { flag->store(true); },
            .on_end = [flag] { flag->stop_unless_writing(); },
            .settle =
                [answer, state, op_id, deadline, registered, done = std::move(done)](End end, std::string why) mutable {
                    Outcome<T> out = runner_answer(end, *answer, op_id, deadline, why);
                    if (registered) finish_operation(state->operations, op_id);
                    done(std::move(out));
                },
            .stop_wait = stop_wait,
            .writing = [flag] { return flag->writing(); },
            .running = std::shared_ptr<RunningWorks>(state, &state->running),
        });
}

}  // namespace detail

// Commands that cancel_operation may stop (the reads, and writes that a
// cancel leaves whole): the flag is registered under `op_id`. The deadline,
// cancel_operation and the program's end set it; the program's end spares a
// work whose write has begun. `work(CancelHandle)` answers std::expected<T, E>
// with E an EngineError, IndexError or CommandError; `done(Outcome<T>)`.
template <class Work, class Done>
void run_cancellable(std::shared_ptr<AppState> state, std::string op_id, Deadline deadline, Work work, Done done) {
    using T = detail::WorkValue<Work>;
    CancelHandle flag = register_operation(state->operations, op_id);
    detail::run_with_flag<T>(
        std::move(state), std::move(op_id), deadline, std::move(flag), true, Deadline::zero(),
        [work = std::move(work)](CancelHandle f) mutable { return to_outcome(work(std::move(f))); }, std::move(done));
}

// Commands that change a repository and that a cancel must not cut: a flag
// of their own, which cancel_operation cannot reach; the deadline sets it,
// and the program's end while their write has not begun. At the deadline the
// work gets kStopWait to stop git and answer (its "op.cancelled" becomes
// "op.timeout" with its detail) before "op.timeout" is answered without it.
template <class Work, class Done>
void run_changing(std::shared_ptr<AppState> state, std::string op_id, Deadline deadline, Work work, Done done) {
    using T = detail::WorkValue<Work>;
    auto flag = std::make_shared<git_core::cli::CancelFlag>(false);
    detail::run_with_flag<T>(
        std::move(state), std::move(op_id), deadline, std::move(flag), false, kStopWait,
        [work = std::move(work)](CancelHandle f) mutable { return to_outcome(work(std::move(f))); }, std::move(done));
}

// Streaming commands: `work(CancelHandle, channel, DeadlineNote)` sends its
// instalments and terminal message itself (see PageStream) and answers
// std::expected<void, CommandError>; `done(Outcome<void>)`, success meaning
// the call answers null. With a `stop_wait` (streams whose git changes a
// repository), the work gets that long after the deadline to end, as a
// changing command's does. A work still running when the deadline settles
// the call has its stream ended with the call's "op.timeout".
using StreamWork = std::move_only_function<std::expected<void, CommandError>(
    CancelHandle, std::shared_ptr<StreamChannel>, DeadlineNote)>;
void run_streaming(std::shared_ptr<AppState> state, std::string op_id, Deadline deadline,
                   std::shared_ptr<shell::Channel> channel, StreamWork work,
                   std::move_only_function<void(Outcome<void>)> done, Deadline stop_wait = Deadline::zero());

// The program's end (talvoru-invoke, the window once closed): every runner's
// work still running is told to stop unless its write has begun (a git run
// that may write the work tree, the index or the refs), and this waits until
// each has returned; past `limit` it waits only for those that are writing,
// which run to their end (each git run within its own limit; a deadline still
// cuts them), and answers "op.cancelled" for work stuck elsewhere (a read that
// never returns). Work stopped this way answers "op.cancelled", never
// "op.timeout". Blocking work without a runner gets what is left of `limit`.
// Work handed over after this began is told to stop at once. Every way the
// program ends (its input closed, its window closed, SIGTERM, SIGINT or
// SIGHUP) goes through here.
void end_running_work(AppState& state, Deadline limit);

}  // namespace app::ops
