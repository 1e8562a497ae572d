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
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

// A task handed over with what answers for it when it cannot run: `abandoned`
// runs when the job is let go of unrun (refused by a stopped pool, or still
// queued when its pool goes).
class Job {
public:
    Job(Task work, Task abandoned) : work_(std::move(work)), abandoned_(std::move(abandoned)) {}
    Job(Job&& o) noexcept : work_(std::move(o.work_)), abandoned_(std::move(o.abandoned_)), ran_(o.ran_) {
        o.ran_ = true;
    }
    Job& operator=(Job&&) = delete;
    ~Job() {
        if (!ran_ && abandoned_) abandoned_();
    }
    void operator()() {
        ran_ = true;
        abandoned_ = nullptr;
        work_();
    }

private:
    Task work_;
    Task abandoned_;
    bool ran_ = false;
};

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
        Clock::time_point written_off_at;  // under threads_mutex_
        std::thread::id id;                // set under threads_mutex_ once the thread runs
    };

    // `keep_alive` outlives this pool's handlers: the other pool, whose timers
    // the blocking work holds.
    Pool(std::string name, unsigned max_threads, unsigned max_written_off, std::shared_ptr<void> keep_alive = {})
        : keep_alive_(std::move(keep_alive)),
          name_(std::move(name)),
          max_threads_(std::max(1u, max_threads)),
          max_written_off_(max_written_off),
          guard_(asio::make_work_guard(io_)) {}
    ~Pool() { stop(std::nullopt); }

    asio::io_context& io() { return io_; }

    // Queues `job` unless the pool has stopped taking work; a job refused is
    // let go of here, which runs its `abandoned` on the caller's thread. The
    // stop waits for a post under way, so a job accepted is in the queue
    // before the stop runs what is left there.
    void post(Job job);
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
                                 "a task ran past its deadline and its thread was not replaced: too many written-off "
                                 "threads still run",
                                 {{"name", name_}, {"still_running", written_off_}});
            return;
        }
        ++written_off_;
        worker.written_off = true;
        worker.written_off_at = Clock::now();
        stuck_.insert(worker.id);
        if (auto it = threads_.find(&worker); it != threads_.end()) {
            it->second.let_run_unowned();
            threads_.erase(it);
        }
        // Not "stuck": most such tasks return soon after (a step that looks at
        // its flag late); retire() says when one does.
        platform::log::event(kTarget, platform::log::Level::warn,
                             "a task ran past its deadline: its thread was written off and replaced",
                             {{"name", name_}, {"still_running", written_off_}});
        grow_locked(outstanding_.load());
    }

    bool written_off(std::thread::id thread) {
        std::lock_guard lock(threads_mutex_);
        return stuck_.contains(thread);
    }
    std::size_t threads_running() const { return running_.load(); }

    // Stops taking work and joins the threads, each waited for until `until`
    // (none: as long as it takes); one still in its task then is left running
    // and ends once that returns. Then runs what was still queued.
    void stop(std::optional<Clock::time_point> until) {
        {
            std::unique_lock lock(accept_mutex_);
            accepting_ = false;
        }
        std::map<Worker*, platform::Thread> threads;
        {
            std::lock_guard lock(threads_mutex_);
            stopping_ = true;
            threads = std::move(threads_);
        }
        guard_.reset();
        io_.stop();
        std::size_t left_running = 0;
        for (auto& [worker, t] : threads) {
            // A pool thread that stops the runtime cannot wait for itself.
            if (current_pool_ == this) t.let_run_unowned();
            else if (!until || t.wait_for(time_left(*until))) t.join();
            else {
                t.let_run_unowned();
                ++left_running;
            }
        }
        if (left_running > 0)
            platform::log::event(kTarget, platform::log::Level::warn,
                                 "threads still in their task at the end's limit: left running",
                                 {{"name", name_}, {"threads", left_running}});
        run_left(until);
    }

private:
    static constexpr std::string_view kTarget = "talvoru_lib::runtime";

    static Clock::duration time_left(Clock::time_point until) {
        return std::max(Clock::duration::zero(), until - Clock::now());
    }

    // What was still queued when the threads stopped runs now: each task
    // answers its request and lets go of what it holds (a watcher, a walk, a
    // handle) before the state does. Work they hand on is refused by now
    // (its abandoned answers); timers not yet due stay. Without a limit on the
    // stopping thread; with one on a thread of its own, left running past it
    // (a task there may wait for a lock a stuck read holds).
    void run_left(std::optional<Clock::time_point> until) {
        io_.restart();
        auto run_all = [this] {
            while (run_one_ready()) {
            }
        };
        if (!until) return run_all();
        running_.fetch_add(1);
        auto runner = platform::spawn_thread({.name = "talvoru-left"}, [self = shared_from_this(), run_all] {
            run_all();
            self->running_.fetch_sub(1);
        });
        if (!runner) {
            running_.fetch_sub(1);
            return run_all();
        }
        if (runner->wait_for(time_left(*until))) return runner->join();
        runner->let_run_unowned();
        platform::log::event(kTarget, platform::log::Level::warn,
                             "a task still queued at the end did not return within the end's limit: left running",
                             {{"name", name_}});
    }
    bool run_one_ready() {
        return guarded([this] { return io_.poll_one(); });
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
            running_.fetch_add(1);
            auto started = platform::spawn_thread({.name = name_}, [self = shared_from_this(), w = worker.get()] {
                self->run(std::unique_ptr<Worker>(w));
                self->running_.fetch_sub(1);
            });
            if (!started) {
                running_.fetch_sub(1);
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
        // A thread the stop left running ends once its task has returned.
        while (run_one() && !stopping_.load()) {
            if (me->written_off) return retire(*me);
        }
        if (me->written_off) retire(*me);
    }

    // Runs one handler; false once the pool stops.
    bool run_one() {
        return guarded([this] { return io_.run_one(); });
    }

    // Whether `run` ran a handler; a task that threw is logged and counts as
    // run, so it takes neither its thread nor the loop that runs it with it.
    template <class Run>
    static bool guarded(Run run) {
        try {
            return run() > 0;
        } catch (const std::exception& e) {
            platform::log::event(kTarget, platform::log::Level::error, "task threw", {{"error", e.what()}});
        } catch (...) {
            platform::log::event(kTarget, platform::log::Level::error, "task threw");
        }
        return true;
    }

    // A written-off thread whose task returned: it was replaced, so it ends.
    void retire(const Worker& me) {
        std::lock_guard lock(threads_mutex_);
        --written_off_;
        stuck_.erase(std::this_thread::get_id());
        started_.fetch_sub(1);
        auto late = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - me.written_off_at);
        platform::log::event(kTarget, platform::log::Level::info, "a written-off thread's task returned: it ends",
                             {{"name", name_}, {"late_ms", late.count()}, {"still_running", written_off_}});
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
    std::shared_mutex accept_mutex_;
    bool accepting_ = true;                // under accept_mutex_
    std::atomic<std::size_t> running_{0};  // threads started that have not ended
    std::mutex threads_mutex_;
    std::atomic<bool> stopping_{false};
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

// Counted as outstanding until it has run.
void Pool::post(Job job) {
    std::shared_lock lock(accept_mutex_);
    if (!accepting_) return;
    asio::post(io_, [count = Outstanding(*this), job = std::move(job)]() mutable { job(); });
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

void Runtime::spawn(Task task, Task abandoned) { impl_->workers->post(Job(std::move(task), std::move(abandoned))); }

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

}  // namespace

std::shared_ptr<BlockingTicket> Runtime::spawn_blocking(Task work, Task abandoned) {
    auto ticket = std::make_shared<Ticket>(impl_->blocking);
    impl_->blocking->post(Job(
        [ticket, work = std::move(work)]() mutable {
            ticket->begin(Pool::current_worker());
            // Ended even when the work throws.
            struct End {
                Ticket& t;
                ~End() { t.end(); }
            } end{*ticket};
            work();
        },
        std::move(abandoned)));
    return ticket;
}

bool Runtime::written_off(std::thread::id thread) const { return impl_->blocking->written_off(thread); }

std::size_t Runtime::threads_running() const {
    return impl_->workers->threads_running() + impl_->blocking->threads_running();
}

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

bool Runtime::stop(std::chrono::steady_clock::duration limit) {
    {
        std::lock_guard lock(impl_->stop_mutex);
        if (!impl_->stopped.exchange(true)) {
            // The blocking work first: the workers' tasks wait on it, never the other way.
            impl_->blocking->stop(Clock::now() + limit);
            impl_->workers->stop(Clock::now() + limit);
        }
    }
    return threads_running() == 0;
}

void Runtime::stop() {
    std::lock_guard lock(impl_->stop_mutex);
    if (impl_->stopped.exchange(true)) return;
    impl_->blocking->stop(std::nullopt);
    impl_->workers->stop(std::nullopt);
}

bool Runtime::stopped() const { return impl_->stopped; }

}  // namespace app
