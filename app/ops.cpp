#include "app/ops.hpp"

#include "app/runtime.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>

namespace app::ops {

CancelHandle register_operation(OperationTable& table, const std::string& op_id) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(table.mutex);
    table.entries[op_id] = flag;
    return flag;
}

void finish_operation(OperationTable& table, const std::string& op_id) {
    std::lock_guard lock(table.mutex);
    table.entries.erase(op_id);
}

bool cancel(OperationTable& table, const std::string& op_id) {
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(op_id);
    if (it == table.entries.end()) return false;
    it->second->store(true);
    return true;
}

Deadline applied_deadline(const AppState& state, Deadline deadline) {
    return state.deadline_override.value_or(deadline);
}

std::string seconds_text(Deadline deadline) {
    using std::chrono::nanoseconds;
    auto ns = deadline.count();
    if (ns < 0) ns = 0;
    auto whole = ns / 1'000'000'000;
    auto frac = ns % 1'000'000'000;
    if (frac == 0) return fmt::format("{}", whole);
    std::string digits = fmt::format("{:09}", frac);
    while (digits.back() == '0') digits.pop_back();
    return fmt::format("{}.{}", whole, digits);
}

CommandError timeout_error(std::string_view op_id, Deadline deadline) {
    return {"op.timeout", fmt::format("{} took longer than {} s and was stopped", op_id, seconds_text(deadline)),
            std::nullopt};
}

CommandError task_failed_error(std::string_view why) {
    return CommandError::internal(fmt::format("engine task failed: {}", why));
}

namespace detail {

namespace {

struct RaceState {
    std::mutex mutex;
    bool settled = false;
    bool work_done = false;  // the work's answer is ready: it wins any tie
    bool timed_out = false;
    bool deadline_passed = false;  // the work was told to stop and may still answer
    std::shared_ptr<TimerHandle> timer;
    std::shared_ptr<BlockingTicket> ticket;
    std::move_only_function<void()> on_deadline;
    std::move_only_function<void(End, std::string)> settle;

    // Takes the settle callback when this call is the first to end the race.
    std::move_only_function<void(End, std::string)> claim() {
        std::lock_guard lock(mutex);
        if (settled) return {};
        settled = true;
        return std::move(settle);
    }
};

constexpr std::chrono::seconds kNoDeadline{946'080'000};

std::chrono::steady_clock::duration clamp_deadline(Deadline deadline) {
    using namespace std::chrono;
    auto now = steady_clock::now();
    auto room = steady_clock::time_point::max() - now;
    if (deadline < Deadline::zero()) return steady_clock::duration::zero();
    if (duration_cast<steady_clock::duration>(deadline) >= room || deadline > duration_cast<Deadline>(room))
        return duration_cast<steady_clock::duration>(kNoDeadline);
    return duration_cast<steady_clock::duration>(deadline);
}

void complete(const std::shared_ptr<RaceState>& st, End end, std::string why) {
    std::shared_ptr<TimerHandle> timer;
    std::move_only_function<void(End, std::string)> settle;
    {
        std::lock_guard lock(st->mutex);
        st->work_done = true;
        if (st->settled) return;
        st->settled = true;
        settle = std::move(st->settle);
        timer = std::move(st->timer);
        if (st->deadline_passed && end == End::completed) end = End::stopped;
    }
    if (timer) timer->cancel();
    settle(end, std::move(why));
}

// The race settled without the work's answer: "op.timeout" at once. The work
// is told to stop first when nobody told it yet.
void settle_timed_out(const std::shared_ptr<RaceState>& st) {
    std::move_only_function<void(End, std::string)> settle;
    std::move_only_function<void()> on_deadline;
    std::shared_ptr<BlockingTicket> ticket;
    {
        std::lock_guard lock(st->mutex);
        if (st->settled || st->work_done) return;
        st->settled = true;
        st->timed_out = true;
        settle = std::move(st->settle);
        on_deadline = std::exchange(st->on_deadline, nullptr);
        ticket = st->ticket;
    }
    if (on_deadline) on_deadline();
    // Work that ignores its flag (a read that never returns) must not keep a
    // pool thread from everyone else.
    if (ticket) ticket->write_off();
    settle(End::timed_out, {});
}

}  // namespace

void race(Runtime& runtime, Deadline deadline, Race race) {
    auto st = std::make_shared<RaceState>();
    st->on_deadline = std::move(race.on_deadline);
    st->settle = std::move(race.settle);

    // Armed before the work is handed over, so a fast work always finds the
    // timer to cancel; the lock keeps the two orders apart.
    {
        std::lock_guard lock(st->mutex);
        st->timer = runtime.start_timer(clamp_deadline(deadline), [st, &runtime, stop_wait = race.stop_wait] {
            if (stop_wait <= Deadline::zero()) return settle_timed_out(st);
            // The work is told to stop and gets `stop_wait` to answer.
            std::move_only_function<void()> on_deadline;
            {
                std::lock_guard lock(st->mutex);
                if (st->settled || st->work_done) return;
                st->deadline_passed = true;
                on_deadline = std::exchange(st->on_deadline, nullptr);
            }
            if (on_deadline) on_deadline();
            auto grace = runtime.start_timer(clamp_deadline(stop_wait), [st] { settle_timed_out(st); });
            std::lock_guard lock(st->mutex);
            if (st->settled) grace->cancel();
            else st->timer = std::move(grace);
        });
    }

    auto ticket = runtime.spawn_blocking(
        [st, work = std::move(race.work)]() mutable {
            try {
                work();
            } catch (const std::exception& e) {
                complete(st, End::failed, fmt::format("the task threw: {}", e.what()));
                return;
            } catch (...) {
                complete(st, End::failed, "the task threw");
                return;
            }
            complete(st, End::completed, {});
        },
        [st] { complete(st, End::failed, "the task was cancelled because the runtime is shutting down"); });
    bool late = false;
    {
        std::lock_guard lock(st->mutex);
        st->ticket = ticket;
        late = st->timed_out;
    }
    if (late) ticket->write_off();
}

}  // namespace detail

void run_streaming(std::shared_ptr<AppState> state, std::string op_id, Deadline deadline,
                   std::shared_ptr<shell::Channel> channel, StreamWork work,
                   std::move_only_function<void(Outcome<void>)> done, Deadline stop_wait) {
    CancelHandle flag = register_operation(state->operations, op_id);
    deadline = applied_deadline(*state, deadline);
    auto note = std::make_shared<DeadlineNoteSlot>();
    auto answer = std::make_shared<std::optional<Outcome<void>>>();
    Runtime& runtime = *state->runtime;
    detail::race(
        runtime, deadline,
        detail::Race{
            .work = [answer, flag, channel = std::move(channel), note,
                     work = std::move(work)]() mutable { *answer = work(flag, std::move(channel), note); },
            .on_deadline =
                [note, flag, op_id, deadline] {
                    // The note first: the stream reads it once it has seen the flag.
                    {
                        std::lock_guard lock(note->mutex);
                        note->error = timeout_error(op_id, deadline);
                    }
                    note->passed.store(true);
                    flag->store(true);
                },
            .settle =
                [answer, state, op_id, deadline, done = std::move(done)](detail::End end, std::string why) mutable {
                    Outcome<void> out = detail::runner_answer(end, *answer, op_id, deadline, why);
                    finish_operation(state->operations, op_id);
                    done(std::move(out));
                },
            .stop_wait = stop_wait,
        });
}

}  // namespace app::ops
