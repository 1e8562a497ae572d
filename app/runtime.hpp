// The async runtime: worker threads for command tasks, a bounded blocking pool
// for Git work, and timers. Asio stays behind this header: it is costly to
// include everywhere.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace app {

using Task = std::move_only_function<void()>;

// A pending one-shot timer; cancelling drops its callback unrun (when it has
// not run yet). Safe from any thread.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;
};

class Runtime {
public:
    Runtime(unsigned workers, unsigned blocking_threads);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // A command task on a worker thread.
    void spawn(Task task);
    // Work that may block (git, libgit2, SQLite, files) on the blocking pool.
    // `abandoned` (when given) runs instead, on the caller's or a worker
    // thread, if the runtime stops before the work could start.
    void spawn_blocking(Task work, Task abandoned = {});
    // Calls `fn` once after `delay` on a worker thread; no thread waits meanwhile.
    void after(std::chrono::steady_clock::duration delay, Task fn);
    // Same, cancellable.
    std::shared_ptr<TimerHandle> start_timer(std::chrono::steady_clock::duration delay, Task fn);
    // Calls `tick` now and then every `period` until the runtime stops; late
    // ticks catch up back to back.
    void every(std::chrono::steady_clock::duration period, Task tick);
    // Stops accepting work and joins the threads. Idempotent.
    void stop();
    bool stopped() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace app
