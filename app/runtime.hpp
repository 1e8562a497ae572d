// The async runtime: worker threads for command tasks, a bounded blocking pool
// for Git work, and timers. Asio stays behind this header: it is costly to
// include everywhere.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace app {

using Task = std::move_only_function<void()>;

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

    // A command task on a worker thread.
    void spawn(Task task);
    // Work that may block (git, libgit2, SQLite, files) on the blocking pool.
    // `abandoned` (when given) runs instead, on the caller's thread, when the
    // runtime has stopped; work still queued when it stops runs then (stop).
    std::shared_ptr<BlockingTicket> spawn_blocking(Task work, Task abandoned = {});
    // Calls `fn` once after `delay` on a worker thread; no thread waits meanwhile.
    void after(std::chrono::steady_clock::duration delay, Task fn);
    // Same, cancellable.
    std::shared_ptr<TimerHandle> start_timer(std::chrono::steady_clock::duration delay, Task fn);
    // Calls `tick` now and then every `period` until the runtime stops; late
    // ticks catch up back to back.
    void every(std::chrono::steady_clock::duration period, Task tick);
    // Whether `thread` is a blocking thread written off whose task has not
    // returned yet: it may never return, nor let go of what it holds.
    bool written_off(std::thread::id thread) const;
    // Whether any such thread is left.
    bool any_written_off() const;
    // Waits at most `limit` until no blocking work is queued or running;
    // answers whether that point came.
    bool wait_blocking_idle(std::chrono::steady_clock::duration limit);
    // Stops accepting work, joins the threads (not those written off), then
    // runs on the calling thread every task still queued, so each answers
    // and lets go of what it holds. Idempotent.
    void stop();
    bool stopped() const;

    static constexpr unsigned kDefaultMaxWrittenOff = 64;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace app
