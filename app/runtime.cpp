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
#include <vector>

namespace app {

namespace {

class Pool {
public:
    Pool(std::string name, unsigned threads) : guard_(asio::make_work_guard(io_)) {
        threads = std::max(1u, threads);
        for (unsigned i = 0; i < threads; ++i) {
            auto started = platform::spawn_thread({.name = name}, [this] { run(); });
            if (started)
                threads_.push_back(std::move(*started));
            else
                platform::log::event("talvoru_lib::runtime", platform::log::Level::error, "thread could not be started",
                                     {{"name", name}, {"error", started.error().message()}});
        }
    }
    ~Pool() { stop(); }

    asio::io_context& io() { return io_; }

    void stop() {
        guard_.reset();
        io_.stop();
        for (auto& t : threads_) {
            // A pool thread that stops the runtime cannot wait for itself.
            if (current_pool == this) t.detach();
            else if (t.joinable()) t.join();
        }
    }

private:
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

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<platform::Thread> threads_;
    static thread_local Pool* current_pool;
};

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
    Impl(unsigned workers, unsigned blocking) : workers("talvoru-worker", workers), blocking("talvoru-block", blocking) {}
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
    asio::post(impl_->workers.io(), std::move(task));
}

namespace {
// Runs the abandon callback when the work is destroyed without having run
// (the pool stopped first).
struct BlockingJob {
    Task work;
    Task abandoned;
    bool ran = false;
    BlockingJob(Task w, Task a) : work(std::move(w)), abandoned(std::move(a)) {}
    BlockingJob(BlockingJob&& o) noexcept : work(std::move(o.work)), abandoned(std::move(o.abandoned)), ran(o.ran) { o.ran = true; }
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
    asio::post(impl_->blocking.io(), BlockingJob(std::move(work), std::move(abandoned)));
}

std::shared_ptr<TimerHandle> Runtime::start_timer(std::chrono::steady_clock::duration delay, Task fn) {
    auto timer = std::make_shared<AsioTimer>(impl_->workers.io());
    std::lock_guard lock(timer->mutex);
    timer->timer.expires_after(delay);
    timer->timer.async_wait([timer, fn = std::move(fn)](const std::error_code& ec) mutable {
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
    Ticker(asio::io_context& io, std::chrono::steady_clock::duration p, Task t)
        : timer(io), period(p), tick(std::move(t)) {}
    void arm(std::chrono::steady_clock::time_point at) {
        timer.expires_at(at);
        timer.async_wait([self = shared_from_this(), at](const std::error_code& ec) {
            if (ec) return;
            self->tick();
            self->arm(at + self->period);
        });
    }
    asio::steady_timer timer;
    std::chrono::steady_clock::duration period;
    Task tick;
};
}  // namespace

void Runtime::every(std::chrono::steady_clock::duration period, Task tick) {
    auto ticker = std::make_shared<Ticker>(impl_->workers.io(), period, std::move(tick));
    ticker->arm(std::chrono::steady_clock::now());
}

void Runtime::stop() {
    std::lock_guard lock(impl_->stop_mutex);
    if (impl_->stopped.exchange(true)) return;
    impl_->blocking.stop();
    impl_->workers.stop();
}

bool Runtime::stopped() const { return impl_->stopped; }

}  // namespace app
