// The operation table and the three runners (cancellable, changing,
// streaming). A runner hands the work to the blocking pool, races it against
// the deadline without holding a thread, and calls `done` exactly once, on a
// runtime thread, with the work's answer or the runner's own error.
#pragma once

#include "app/errors.hpp"
#include "app/state.hpp"
#include "shell/bridge.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace app {

// Filled by the streaming runner with its "op.timeout" error when the
// deadline passes, before it sets the cancel flag; read by the stream.
struct DeadlineNoteSlot {
    std::mutex mutex;
    std::optional<CommandError> error;
};
using DeadlineNote = std::shared_ptr<DeadlineNoteSlot>;

}  // namespace app

namespace app::ops {

using Deadline = std::chrono::nanoseconds;

// Common deadlines of the command tables.
inline constexpr Deadline kReadDeadline = std::chrono::seconds(30);
inline constexpr Deadline kChangeDeadline = std::chrono::seconds(600);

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

enum class End { completed, timed_out, failed };

struct Race {
    // Runs on the blocking pool; may throw (that is a task failure).
    std::move_only_function<void()> work;
    // Runs once when the deadline wins, before `settle`.
    std::move_only_function<void()> on_deadline;
    // Runs exactly once: completed, timed out, or failed with a reason.
    std::move_only_function<void(End, std::string)> settle;
};

// Waits on the work's completion and one timer together; prefers the work's
// answer when both are ready. `deadline` overflowing the clock means 30 years.
void race(Runtime& runtime, Deadline deadline, Race race);

// What the runner answers for how the race ended.
template <class T>
Outcome<T> runner_answer(End end, std::optional<Outcome<T>>& answer, std::string_view op_id, Deadline deadline,
                         std::string_view why) {
    if (end == End::timed_out) return std::unexpected(timeout_error(op_id, deadline));
    if (end == End::failed || !answer.has_value()) return std::unexpected(task_failed_error(why));
    return std::move(*answer);
}

template <class Work>
using WorkValue = typename std::invoke_result_t<Work&, CancelHandle>::value_type;

template <class T, class Done>
void run_with_flag(std::shared_ptr<AppState> state, std::string op_id, Deadline deadline, CancelHandle flag,
                   bool registered, std::move_only_function<Outcome<T>(CancelHandle)> work, Done done) {
    auto answer = std::make_shared<std::optional<Outcome<T>>>();
    Runtime& runtime = *state->runtime;
    deadline = applied_deadline(*state, deadline);
    race(
        runtime, deadline,
        Race{
            .work = [answer, flag, work = std::move(work)]() mutable { *answer = work(flag); },
            .on_deadline = [flag] { flag->store(true); },
            .settle =
                [answer, state, op_id, deadline, registered, done = std::move(done)](End end, std::string why) mutable {
                    Outcome<T> out = runner_answer(end, *answer, op_id, deadline, why);
                    if (registered) finish_operation(state->operations, op_id);
                    done(std::move(out));
                },
        });
}

}  // namespace detail

// Reading commands: the flag is registered under `op_id` so that
// cancel_operation reaches it. `work(CancelHandle)` answers std::expected<T, E>
// with E an EngineError, IndexError or CommandError; `done(Outcome<T>)`.
template <class Work, class Done>
void run_cancellable(std::shared_ptr<AppState> state, std::string op_id, Deadline deadline, Work work, Done done) {
    using T = detail::WorkValue<Work>;
    CancelHandle flag = register_operation(state->operations, op_id);
    detail::run_with_flag<T>(
        std::move(state), std::move(op_id), deadline, std::move(flag), true,
        [work = std::move(work)](CancelHandle f) mutable { return to_outcome(work(std::move(f))); }, std::move(done));
}

// Commands that change a repository: a flag of their own that only the
// deadline sets; cancel_operation cannot reach them.
template <class Work, class Done>
void run_changing(std::shared_ptr<AppState> state, std::string op_id, Deadline deadline, Work work, Done done) {
    using T = detail::WorkValue<Work>;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    detail::run_with_flag<T>(
        std::move(state), std::move(op_id), deadline, std::move(flag), false,
        [work = std::move(work)](CancelHandle f) mutable { return to_outcome(work(std::move(f))); }, std::move(done));
}

// Streaming commands: `work(CancelHandle, channel, DeadlineNote)` sends its
// pages and terminal message itself (see PageStream) and answers
// std::expected<void, CommandError>; `done(Outcome<void>)`, success meaning
// the call answers null.
using StreamWork = std::move_only_function<std::expected<void, CommandError>(
    CancelHandle, std::shared_ptr<shell::Channel>, DeadlineNote)>;
void run_streaming(std::shared_ptr<AppState> state, std::string op_id, Deadline deadline,
                   std::shared_ptr<shell::Channel> channel, StreamWork work,
                   std::move_only_function<void(Outcome<void>)> done);

}  // namespace app::ops
