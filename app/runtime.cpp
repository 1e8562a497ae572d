#include "app/runtime.hpp"

#include "platform/log.hpp"
#include "platform/threads.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace app {

namespace {

// Threads start on demand, up to `max_threads`: one more whenever the work
// outstanding (queued or running tasks, pending timers) exceeds the threads
// started, so the pool runs as many things at once as a full pool would,
// without paying for idle threads at start-up. Started threads stay.
class Pool {
public:
    Pool(std::string name, unsigned max_threads)
        : name_(std::move(name)), max_threads_(std::max(1u, max_threads)), guard_(asio::make_work_guard(io_)) {}
    ~Pool() { stop(); }

    asio::io_context& io() { return io_; }

    // Counts one unit of outstanding work (a task or a pending timer) and
    // starts a thread for it when every started thread already has one.
    void enter() {
        std::size_t now = outstanding_.fetch_add(1) + 1;
        if (now > started_.load()) grow(now);
    }
    void leave() { outstanding_.fetch_sub(1); }

    void stop() {
        std::vector<platform::Thread> threads;
        {
            std::lock_guard lock(threads_mutex_);
            stopping_ = true;
            threads = std::move(threads_);
        }
        guard_.reset();
        io_.stop();
        for (auto& t : threads) {
            // A pool thread that stops the runtime cannot wait for itself.
            if (current_pool == this) t.detach();
            else if (t.joinable()) t.join();
        }
    }

private:
    void grow(std::size_t wanted) {
        std::lock_guard lock(threads_mutex_);
        while (!stopping_ && started_.load() < std::min<std::size_t>(wanted, max_threads_)) {
            auto started = platform::spawn_thread({.name = name_}, [this] { run(); });
            if (!started) {
                platform::log::event("talvoru_lib::runtime", platform::log::Level::error, "thread could not be started",
                                     {{"name", name_}, {"error", started.error().message()}});
                return;
            }
            threads_.push_back(std::move(*started));
            started_.fetch_add(1);
        }
    }

    void run() {
        current_pool = this;
        for (;;) {
            try {
                io_.run();
                return;
            } catch (const std::exception& e) {
                // A task that threw must not take its thread with it.
                platform::log::event("talvoru_lib::runtime", platform::log::Level::error, "task threw",
                                     {{"error", e.what()}});
            } catch (...) {
                platform::log::event("talvoru_lib::runtime", platform::log::Level::error, "task threw");
            }
        }
    }

    std::string name_;
    std::size_t max_threads_;
    // Declared before io_: handlers destroyed with the context still count down.
    std::atomic<std::size_t> outstanding_{0};
    std::atomic<std::size_t> started_{0};
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::mutex threads_mutex_;
    bool stopping_ = false;
    std::vector<platform::Thread> threads_;
    static thread_local Pool* current_pool;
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

thread_local Pool* Pool::current_pool = nullptr;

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
    Impl(unsigned workers, unsigned blocking)
        : workers("talvoru-worker", workers), blocking("talvoru-block", blocking) {}
    Pool workers;
    Pool blocking;
    std::atomic<bool> stopped{false};
    std::mutex stop_mutex;
};

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : impl_(std::make_shared<Impl>(workers, blocking_threads)) {}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(Task task) {
    if (impl_->stopped) return;
    post_counted(impl_->workers, std::move(task));
}

namespace {
// Runs the abandon callback when the work is destroyed without having run
// (the pool stopped first).
struct BlockingJob {
    Task work;
    Task abandoned;
    bool ran = false;
    BlockingJob(Task w, Task a) : work(std::move(w)), abandoned(std::move(a)) {}
    BlockingJob(BlockingJob&& o) noexcept : work(std::move(o.work)), abandoned(std::move(o.abandoned)), ran(o.ran) {
        o.ran = true;
    }
    BlockingJob& operator=(BlockingJob&&) = delete;
    ~BlockingJob() {
        if (!ran && abandoned) abandoned();
    }
    void operator()() {
        ran = true;
        work();
    }
};
}  // namespace

void Runtime::spawn_blocking(Task work, Task abandoned) {
    if (impl_->stopped) {
        if (abandoned) abandoned();
        return;
    }
    post_counted(impl_->blocking, BlockingJob(std::move(work), std::move(abandoned)));
}

std::shared_ptr<TimerHandle> Runtime::start_timer(std::chrono::steady_clock::duration delay, Task fn) {
    auto timer = std::make_shared<AsioTimer>(impl_->workers.io());
    std::lock_guard lock(timer->mutex);
    timer->timer.expires_after(delay);
    // A pending timer counts as outstanding work: a thread must be free to fire it.
    timer->timer.async_wait(
        [timer, count = Outstanding(impl_->workers), fn = std::move(fn)](const std::error_code& ec) mutable {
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
    auto ticker = std::make_shared<Ticker>(impl_->workers, period, std::move(tick));
    ticker->arm(std::chrono::steady_clock::now(), Outstanding(impl_->workers));
}

void Runtime::stop() {
    std::lock_guard lock(impl_->stop_mutex);
    if (impl_->stopped.exchange(true)) return;
    impl_->blocking.stop();
    impl_->workers.stop();
}

bool Runtime::stopped() const { return impl_->stopped; }

}  // namespace app
