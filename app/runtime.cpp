#include "app/runtime.hpp"

#include "platform/log.hpp"
#include "platform/threads.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace app {

namespace {

// Threads start on demand, up to `max_threads`: one more whenever the work
// outstanding (queued or running tasks, pending timers) exceeds the threads
// started, so the pool runs as many things at once as a full pool would,
// without paying for idle threads at start-up. Started threads stay, except
// those written off: they leave the count at once and end when their task
// returns.
class Pool : public std::enable_shared_from_this<Pool> {
public:
    // One per pool thread; a task's ticket marks it written off.
    struct Worker {
        std::atomic<bool> written_off{false};
        std::thread::id id;  // set under threads_mutex_ once the thread runs
    };

    // `keep_alive` outlives this pool's handlers: the other pool, whose timers
    // the blocking work holds.
    Pool(std::string name, unsigned max_threads, unsigned max_written_off, std::shared_ptr<void> keep_alive = {})
        : keep_alive_(std::move(keep_alive)),
          name_(std::move(name)),
          max_threads_(std::max(1u, max_threads)),
          max_written_off_(max_written_off),
          guard_(asio::make_work_guard(io_)) {}
    ~Pool() { stop(); }

    asio::io_context& io() { return io_; }
    static Worker* current_worker() { return current_worker_; }

    // Counts one unit of outstanding work (a task or a pending timer) and
    // starts a thread for it when every started thread already has one.
    void enter() {
        std::size_t now = outstanding_.fetch_add(1) + 1;
        if (now > started_.load()) grow(now);
    }
    void leave() {
        if (outstanding_.fetch_sub(1) != 1) return;
        std::lock_guard lock(idle_mutex_);
        idle_cv_.notify_all();
    }

    bool wait_idle(std::chrono::steady_clock::duration limit) {
        std::unique_lock lock(idle_mutex_);
        return idle_cv_.wait_for(lock, limit, [&] { return outstanding_.load() == 0; });
    }

    // Takes `worker` out of the pool's size (and out of the threads stop()
    // joins: it may never return) and starts a replacement when work waits.
    void write_off(Worker& worker) {
        std::lock_guard lock(threads_mutex_);
        if (stopping_ || worker.written_off) return;
        if (written_off_ >= max_written_off_) {
            platform::log::event(kTarget, platform::log::Level::error,
                                 "a thread is stuck past its deadline and was not replaced: too many are stuck",
                                 {{"name", name_}, {"stuck", written_off_}});
            return;
        }
        ++written_off_;
        worker.written_off = true;
        stuck_.insert(worker.id);
        if (auto it = threads_.find(&worker); it != threads_.end()) {
            it->second.let_run_unowned();
            threads_.erase(it);
        }
        platform::log::event(kTarget, platform::log::Level::warn,
                             "a thread is stuck past its deadline: written off and replaced",
                             {{"name", name_}, {"stuck", written_off_}});
        grow_locked(outstanding_.load());
    }

    bool written_off(std::thread::id thread) {
        std::lock_guard lock(threads_mutex_);
        return stuck_.contains(thread);
    }
    bool any_written_off() {
        std::lock_guard lock(threads_mutex_);
        return !stuck_.empty();
    }

    void stop() {
        std::map<Worker*, platform::Thread> threads;
        {
            std::lock_guard lock(threads_mutex_);
            stopping_ = true;
            threads = std::move(threads_);
        }
        guard_.reset();
        io_.stop();
        for (auto& [worker, t] : threads) {
            // A pool thread that stops the runtime cannot wait for itself.
            if (current_pool_ == this) t.let_run_unowned();
            else if (t.joinable()) t.join();
        }
        run_left();
    }

private:
    static constexpr std::string_view kTarget = "talvoru_lib::runtime";

    // What was still queued when the threads stopped runs on the stopping
    // thread: each task answers its request and lets go of what it holds (a
    // watcher, a walk, a handle) before the state does. Work they hand on is
    // refused by now (its abandon callback answers); timers not yet due stay.
    void run_left() {
        io_.restart();
        while (run_one_ready()) {
        }
    }
    bool run_one_ready() {
        try {
            return io_.poll_one() > 0;
        } catch (const std::exception& e) {
            platform::log::event(kTarget, platform::log::Level::error, "task threw", {{"error", e.what()}});
        } catch (...) {
            platform::log::event(kTarget, platform::log::Level::error, "task threw");
        }
        return true;
    }

    void grow(std::size_t wanted) {
        std::lock_guard lock(threads_mutex_);
        grow_locked(wanted);
    }

    void grow_locked(std::size_t wanted) {
        std::size_t limit = max_threads_ + written_off_;
        while (!stopping_ && started_.load() < std::min(wanted, limit)) {
            auto worker = std::make_unique<Worker>();
            // Kept alive by its threads: a written-off one may return after the
            // runtime is gone.
            auto started = platform::spawn_thread({.name = name_}, [self = shared_from_this(), w = worker.get()] {
                self->run(std::unique_ptr<Worker>(w));
            });
            if (!started) {
                platform::log::event(kTarget, platform::log::Level::error, "thread could not be started",
                                     {{"name", name_}, {"error", started.error().message()}});
                return;
            }
            threads_.emplace(worker.release(), std::move(*started));
            started_.fetch_add(1);
        }
    }

    void run(std::unique_ptr<Worker> me) {
        current_pool_ = this;
        current_worker_ = me.get();
        {
            std::lock_guard lock(threads_mutex_);
            me->id = std::this_thread::get_id();
        }
        while (run_one()) {
            if (me->written_off) return retire();
        }
    }

    // Runs one handler; false once the pool stops.
    bool run_one() {
        try {
            return io_.run_one() > 0;
        } catch (const std::exception& e) {
            // A task that threw must not take its thread with it.
            platform::log::event(kTarget, platform::log::Level::error, "task threw", {{"error", e.what()}});
        } catch (...) {
            platform::log::event(kTarget, platform::log::Level::error, "task threw");
        }
        return true;
    }

    // A written-off thread whose task returned: it was replaced, so it ends.
    void retire() {
        std::lock_guard lock(threads_mutex_);
        --written_off_;
        stuck_.erase(std::this_thread::get_id());
        started_.fetch_sub(1);
    }

    std::shared_ptr<void> keep_alive_;
    std::string name_;
    std::size_t max_threads_;
    std::size_t max_written_off_;
    // Declared before io_: handlers destroyed with the context still count down.
    std::atomic<std::size_t> outstanding_{0};
    std::atomic<std::size_t> started_{0};
    std::mutex idle_mutex_;
    std::condition_variable idle_cv_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::mutex threads_mutex_;
    bool stopping_ = false;
    std::size_t written_off_ = 0;
    std::map<Worker*, platform::Thread> threads_;
    std::set<std::thread::id> stuck_;  // the written-off threads whose task has not returned
    static thread_local Pool* current_pool_;
    static thread_local Worker* current_worker_;
};

// One unit of a pool's outstanding work, counted from construction until the
// holder is destroyed (after the task ran, or unrun when the pool stops).
class Outstanding {
public:
    explicit Outstanding(Pool& pool) : pool_(&pool) { pool.enter(); }
    Outstanding(Outstanding&& o) noexcept : pool_(std::exchange(o.pool_, nullptr)) {}
    Outstanding& operator=(Outstanding&&) = delete;
    ~Outstanding() {
        if (pool_) pool_->leave();
    }

private:
    Pool* pool_;
};

// Posts `fn` to the pool, counted as outstanding until it has run.
template <class Fn>
void post_counted(Pool& pool, Fn fn) {
    asio::post(pool.io(), [count = Outstanding(pool), fn = std::move(fn)]() mutable { fn(); });
}

thread_local Pool* Pool::current_pool_ = nullptr;
thread_local Pool::Worker* Pool::current_worker_ = nullptr;

class AsioTimer final : public TimerHandle {
public:
    explicit AsioTimer(asio::io_context& io) : timer(io) {}
    void cancel() override {
        std::lock_guard lock(mutex);
        cancelled = true;
        timer.cancel();
    }
    std::mutex mutex;
    bool cancelled = false;
    asio::steady_timer timer;
};

}  // namespace

struct Runtime::Impl {
    Impl(unsigned workers, unsigned blocking, unsigned max_written_off)
        : workers(std::make_shared<Pool>("talvoru-worker", workers, 0)),
          blocking(std::make_shared<Pool>("talvoru-block", blocking, max_written_off, this->workers)) {}
    std::shared_ptr<Pool> workers;
    std::shared_ptr<Pool> blocking;
    std::atomic<bool> stopped{false};
    std::mutex stop_mutex;
};

Runtime::Runtime(unsigned workers, unsigned blocking_threads, unsigned max_written_off)
    : impl_(std::make_shared<Impl>(workers, blocking_threads, max_written_off)) {}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(Task task) {
    if (impl_->stopped) return;
    post_counted(*impl_->workers, std::move(task));
}

namespace {
// Where a blocking task stands, for writing off the thread that runs it.
class Ticket final : public BlockingTicket {
public:
    explicit Ticket(std::weak_ptr<Pool> pool) : pool_(std::move(pool)) {}

    void write_off() override {
        auto pool = pool_.lock();
        if (!pool) return;
        std::lock_guard lock(mutex_);
        if (finished_) return;
        wanted_ = true;
        if (worker_) pool->write_off(*worker_);
    }
    void begin(Pool::Worker* worker) {
        auto pool = pool_.lock();
        std::lock_guard lock(mutex_);
        worker_ = worker;
        if (wanted_ && pool && worker_) pool->write_off(*worker_);
    }
    void end() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        worker_ = nullptr;
    }

private:
    std::weak_ptr<Pool> pool_;
    std::mutex mutex_;
    Pool::Worker* worker_ = nullptr;  // set while the task runs
    bool wanted_ = false;
    bool finished_ = false;
};

// Runs the abandon callback when the work is destroyed without having run
// (the pool stopped first).
struct BlockingJob {
    Task work;
    Task abandoned;
    std::shared_ptr<Ticket> ticket;
    bool ran = false;
    BlockingJob(Task w, Task a, std::shared_ptr<Ticket> t)
        : work(std::move(w)), abandoned(std::move(a)), ticket(std::move(t)) {}
    BlockingJob(BlockingJob&& o) noexcept
        : work(std::move(o.work)), abandoned(std::move(o.abandoned)), ticket(std::move(o.ticket)), ran(o.ran) {
        o.ran = true;
    }
    BlockingJob& operator=(BlockingJob&&) = delete;
    ~BlockingJob() {
        if (!ran && abandoned) abandoned();
    }
    void operator()() {
        ran = true;
        ticket->begin(Pool::current_worker());
        // Ended even when the work throws.
        struct End {
            Ticket& t;
            ~End() { t.end(); }
        } end{*ticket};
        work();
    }
};
}  // namespace

std::shared_ptr<BlockingTicket> Runtime::spawn_blocking(Task work, Task abandoned) {
    auto ticket = std::make_shared<Ticket>(impl_->blocking);
    if (impl_->stopped) {
        if (abandoned) abandoned();
        return ticket;
    }
    post_counted(*impl_->blocking, BlockingJob(std::move(work), std::move(abandoned), ticket));
    return ticket;
}

bool Runtime::written_off(std::thread::id thread) const { return impl_->blocking->written_off(thread); }

bool Runtime::any_written_off() const { return impl_->blocking->any_written_off(); }

bool Runtime::wait_blocking_idle(std::chrono::steady_clock::duration limit) {
    return impl_->blocking->wait_idle(limit);
}

std::shared_ptr<TimerHandle> Runtime::start_timer(std::chrono::steady_clock::duration delay, Task fn) {
    auto timer = std::make_shared<AsioTimer>(impl_->workers->io());
    std::lock_guard lock(timer->mutex);
    timer->timer.expires_after(delay);
    // A pending timer counts as outstanding work: a thread must be free to fire it.
    timer->timer.async_wait(
        [timer, count = Outstanding(*impl_->workers), fn = std::move(fn)](const std::error_code& ec) mutable {
            {
                std::lock_guard lock(timer->mutex);
                if (ec || timer->cancelled) return;
            }
            fn();
        });
    return timer;
}

void Runtime::after(std::chrono::steady_clock::duration delay, Task fn) { start_timer(delay, std::move(fn)); }

namespace {
struct Ticker : std::enable_shared_from_this<Ticker> {
    Ticker(Pool& pool, std::chrono::steady_clock::duration p, Task t)
        : pool(pool), timer(pool.io()), period(p), tick(std::move(t)) {}
    // `count` is the ticker's one unit of outstanding work, handed from wait to wait.
    void arm(std::chrono::steady_clock::time_point at, Outstanding count) {
        timer.expires_at(at);
        timer.async_wait([self = shared_from_this(), count = std::move(count), at](const std::error_code& ec) mutable {
            if (ec) return;
            self->tick();
            self->arm(at + self->period, std::move(count));
        });
    }
    Pool& pool;
    asio::steady_timer timer;
    std::chrono::steady_clock::duration period;
    Task tick;
};
}  // namespace

void Runtime::every(std::chrono::steady_clock::duration period, Task tick) {
    auto ticker = std::make_shared<Ticker>(*impl_->workers, period, std::move(tick));
    ticker->arm(std::chrono::steady_clock::now(), Outstanding(*impl_->workers));
}

void Runtime::stop() {
    std::lock_guard lock(impl_->stop_mutex);
    if (impl_->stopped.exchange(true)) return;
    impl_->blocking->stop();
    impl_->workers->stop();
}

bool Runtime::stopped() const { return impl_->stopped; }

}  // namespace app
