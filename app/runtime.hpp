// The async runtime: worker threads for command tasks, a bounded blocking pool
// for Git work, and timers. Asio stays behind this header: it is costly to
// include everywhere.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace app {

using Task = std::move_only_function<void()>;

// Why a task handed to the runtime did not run: every `abandoned` answer of a
// task that answers a request says this.
inline constexpr std::string_view kAbandonedText = "the task was cancelled because the runtime is shutting down";

// A pending one-shot timer; cancelling drops its callback unrun (when it has
// not run yet). Safe from any thread.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;
};

// A blocking task as its owner sees it once handed over.
class BlockingTicket {
public:
    virtual ~BlockingTicket() = default;
    // Gives up on the task's thread (work stuck past its deadline: a read that
    // never returns). It stops counting toward the pool's size, so a new thread
    // may take its place, and it ends once the task returns. At most the
    // runtime's `max_written_off` threads are written off at once; past that the
    // thread keeps its place. No effect on a task that has finished; a task
    // still queued is written off when it starts.
    virtual void write_off() = 0;
};

class Runtime {
public:
    // `max_written_off` caps the blocking threads written off and not yet ended.
    Runtime(unsigned workers, unsigned blocking_threads, unsigned max_written_off = kDefaultMaxWrittenOff);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // One rule for every hand-over of work (spawn, spawn_blocking): the task
    // runs, or its `abandoned` runs instead, exactly once: on the caller's
    // thread when the pool has stopped taking work, or wherever the task is
    // let go of unrun. A task that answers a request answers it from
    // `abandoned` too (kAbandonedText); empty only for one that answers nobody.
    // Work queued when the runtime stops runs then (stop).

    // A command task on a worker thread.
    void spawn(Task task, Task abandoned);
    // Work that may block (git, libgit2, SQLite, files) on the blocking pool.
    std::shared_ptr<BlockingTicket> spawn_blocking(Task work, Task abandoned);
    // Calls `fn` once after `delay` on a worker thread; no thread waits
    // meanwhile. A timer answers nobody: once the runtime has stopped, one not
    // yet due never fires.
    void after(std::chrono::steady_clock::duration delay, Task fn);
    // Same, cancellable.
    std::shared_ptr<TimerHandle> start_timer(std::chrono::steady_clock::duration delay, Task fn);
    // Calls `tick` now and then every `period` until the runtime stops; late
    // ticks catch up back to back.
    void every(std::chrono::steady_clock::duration period, Task tick);
    // Whether `thread` is a blocking thread written off whose task has not
    // returned yet: it may never return, nor let go of what it holds.
    bool written_off(std::thread::id thread) const;
    // Waits at most `limit` until no blocking work is queued or running;
    // answers whether that point came.
    bool wait_blocking_idle(std::chrono::steady_clock::duration limit);
    // Stops accepting work, joins the threads (not those written off), then
    // runs every task still queued, so each answers and lets go of what it
    // holds. Each pool gets `limit`: a thread still in its task then (one that
    // waits for a lock a stuck read holds), or a queued task that does not
    // return, is left running, and ends when its task returns. Answers whether
    // every thread ended within it. Idempotent.
    bool stop(std::chrono::steady_clock::duration limit);
    // The same without a limit, the queued tasks run on the calling thread.
    void stop();
    bool stopped() const;
    // The threads of the runtime that still run: after stop(), those written
    // off or left running whose task has not returned yet. They may never
    // return, nor let go of what they hold.
    std::size_t threads_running() const;

    static constexpr unsigned kDefaultMaxWrittenOff = 64;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace app
