#include "app/ops.hpp"

#include "app/page_stream.hpp"
#include "app/runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

namespace app::ops {

namespace {
// How often the program's end looks again at works that are writing.
constexpr std::chrono::milliseconds kEndPoll{50};
}  // namespace

CancelHandle register_operation(OperationTable& table, const std::string& op_id) {
    auto flag = std::make_shared<git_core::cli::CancelFlag>(false);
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

std::optional<Deadline> deadline_from_seconds(double seconds) {
    using Seconds = std::chrono::duration<double>;
    if (std::isnan(seconds) || seconds < 0) return std::nullopt;
    if (seconds >= std::chrono::duration_cast<Seconds>(kNoDeadline).count()) return kNoDeadline;
    return std::chrono::duration_cast<Deadline>(Seconds(seconds));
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

struct RaceState final : RunningWork {
    std::mutex mutex;
    bool settled = false;
    bool work_done = false;           // the work's answer is ready: it wins any tie
    bool settled_unanswered = false;  // its thread is written off once the ticket is known
    bool deadline_passed = false;     // the work was told to stop and may still answer
    std::shared_ptr<TimerHandle> timer;
    std::shared_ptr<BlockingTicket> ticket;
    std::move_only_function<void()> on_deadline;
    std::move_only_function<void()> on_end;
    std::move_only_function<void(End, std::string)> settle;
    std::function<bool()> has_begun_writing;  // set before the race starts, then only read

    // Tells the work to stop when nobody has yet; answers false once the
    // race is over.
    bool tell_to_stop() {
        std::move_only_function<void()> tell;
        {
            std::lock_guard lock(mutex);
            if (settled || work_done) return false;
            deadline_passed = true;
            tell = std::exchange(on_deadline, nullptr);
        }
        if (tell) tell();
        return true;
    }
    // The program's end: not the deadline, so a work that stops answers for
    // itself ("op.cancelled") and one that has begun writing goes on.
    void end() override {
        std::move_only_function<void()> tell;
        {
            std::lock_guard lock(mutex);
            if (settled || work_done) return;
            tell = std::exchange(on_end, nullptr);
        }
        if (tell) tell();
    }
    bool writing() const override { return has_begun_writing && has_begun_writing(); }
    void give_up() override;

    // Takes the settle callback when this call is the first to end the race.
    std::move_only_function<void(End, std::string)> claim() {
        std::lock_guard lock(mutex);
        if (settled) return {};
        settled = true;
        return std::move(settle);
    }
};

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

// The race settles without the work's answer (`end`: its deadline passed, or
// the program's end gave up on it). A work that has begun a write runs to its
// end and its answer settles the race, however late. Any other is answered
// now and its thread written off: work that ignores its flag (a read that
// never returns) must not keep a pool thread from everyone else.
void settle_unanswered(RaceState& st, End end) {
    if (st.writing()) return;
    std::move_only_function<void(End, std::string)> settle;
    std::shared_ptr<BlockingTicket> ticket;
    std::shared_ptr<TimerHandle> timer;
    {
        std::lock_guard lock(st.mutex);
        if (st.settled || st.work_done) return;
        st.settled = true;
        st.settled_unanswered = true;
        settle = std::move(st.settle);
        ticket = st.ticket;
        timer = std::move(st.timer);
    }
    if (timer) timer->cancel();
    if (ticket) ticket->write_off();
    settle(end, {});
}

// The deadline passed: "op.timeout" at once. The work is told to stop first
// when nobody told it yet; the flag is set before the write mark is looked
// at, so a work that has not marked it yet sees the flag and writes nothing.
void settle_timed_out(const std::shared_ptr<RaceState>& st) {
    if (!st->tell_to_stop()) return;
    settle_unanswered(*st, End::timed_out);
}

// The program's end gave up waiting for a work that did not stop (stuck
// where no flag reaches): "op.cancelled" now.
void RaceState::give_up() { settle_unanswered(*this, End::cancelled); }

// The work is listed from its hand-over until it has returned; handed over
// once the program's end has begun, it is told to stop before it starts, so
// it begins no write.
void list_running(const std::shared_ptr<RunningWorks>& running, const std::shared_ptr<RaceState>& st) {
    if (!running) return;
    bool ending = false;
    {
        std::lock_guard lock(running->mutex);
        running->entries.push_back(st);
        ending = running->ending;
    }
    if (ending) st->end();
}

void unlist_running(const std::shared_ptr<RunningWorks>& running, const std::shared_ptr<RaceState>& st) {
    if (!running) return;
    {
        std::lock_guard lock(running->mutex);
        std::erase_if(running->entries, [&](const auto& entry) { return entry.get() == st.get(); });
    }
    running->ended.notify_all();
}

}  // namespace

void race(Runtime& runtime, Deadline deadline, Race race) {
    auto st = std::make_shared<RaceState>();
    st->on_deadline = std::move(race.on_deadline);
    st->on_end = std::move(race.on_end);
    st->settle = std::move(race.settle);
    st->has_begun_writing = std::move(race.writing);
    std::shared_ptr<RunningWorks> running = std::move(race.running);
    list_running(running, st);

    // Armed before the work is handed over, so a fast work always finds the
    // timer to cancel; the lock keeps the two orders apart.
    {
        std::lock_guard lock(st->mutex);
        st->timer = runtime.start_timer(clamp_deadline(deadline), [st, &runtime, stop_wait = race.stop_wait] {
            if (stop_wait <= Deadline::zero()) return settle_timed_out(st);
            // The work is told to stop and gets `stop_wait` to answer.
            if (!st->tell_to_stop()) return;
            auto grace = runtime.start_timer(clamp_deadline(stop_wait), [st] { settle_timed_out(st); });
            std::lock_guard lock(st->mutex);
            if (st->settled) grace->cancel();
            else st->timer = std::move(grace);
        });
    }

    auto ticket = runtime.spawn_blocking(
        [st, running, work = std::move(race.work)]() mutable {
            End end = End::completed;
            std::string why;
            try {
                work();
            } catch (const std::exception& e) {
                end = End::failed;
                why = fmt::format("the task threw: {}", e.what());
            } catch (...) {
                end = End::failed;
                why = "the task threw";
            }
            work = nullptr;  // what the work holds is let go before the program's end is told
            complete(st, end, std::move(why));
            unlist_running(running, st);
        },
        [st, running] {
            complete(st, End::failed, std::string(kAbandonedText));
            unlist_running(running, st);
        });
    bool late = false;
    {
        std::lock_guard lock(st->mutex);
        st->ticket = ticket;
        late = st->settled_unanswered;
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
    auto stream = std::make_shared<StreamChannel>(std::move(channel));
    Runtime& runtime = *state->runtime;
    detail::race(runtime, deadline,
                 detail::Race{
                     .work = [answer, flag, stream, note,
                              work = std::move(work)]() mutable { *answer = work(flag, std::move(stream), note); },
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
                     .on_end =
                         [flag, note] {
                             flag->stop_unless_writing();
                             note->passed.stop_unless_writing();
                         },
                     .settle =
                         [answer, state, op_id, deadline, stream, note, done = std::move(done)](
                             detail::End end, std::string why) mutable {
                             Outcome<void> out = detail::runner_answer(end, *answer, op_id, deadline, why);
                             if (end == detail::End::cancelled)
                                 out = std::unexpected(terminal_error(out.error(), note));
                             // Settled without the work's answer: its stream ends here, whatever the work is stuck in.
                             if (end == detail::End::timed_out || end == detail::End::cancelled)
                                 (void)stream->end(error_message(out.error()));
                             stream.reset();
                             finish_operation(state->operations, op_id);
                             done(std::move(out));
                         },
                     .stop_wait = stop_wait,
                     .writing = [flag, note] { return flag->writing() || note->passed.writing(); },
                     .running = std::shared_ptr<RunningWorks>(state, &state->running),
                 });
}

void end_running_work(AppState& state, Deadline limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + detail::clamp_deadline(limit);
    std::vector<std::shared_ptr<RunningWork>> running;
    {
        std::lock_guard lock(state.running.mutex);
        state.running.ending = true;
        running = state.running.entries;
    }
    for (const auto& work : running) work->end();
    running.clear();
    {
        std::unique_lock lock(state.running.mutex);
        auto& entries = state.running.entries;
        auto writes_left = [&] { return std::ranges::any_of(entries, [](const auto& w) { return w->writing(); }); };
        bool gave_up = false;
        while (!entries.empty()) {
            if (Clock::now() < until) {
                state.running.ended.wait_until(lock, until);
                continue;
            }
            if (!gave_up) {
                // What did not stop in time answers now; a writer goes on.
                gave_up = true;
                auto left = entries;
                lock.unlock();
                for (const auto& work : left) work->give_up();
                lock.lock();
            }
            // A work may mark its write without telling anyone: looked at again now and then.
            if (writes_left()) state.running.ended.wait_for(lock, kEndPoll);
            else break;
        }
    }
    if (state.runtime) state.runtime->wait_blocking_idle(std::max(Clock::duration::zero(), until - Clock::now()));
}

}  // namespace app::ops
