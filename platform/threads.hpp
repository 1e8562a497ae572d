// Named threads with an explicit stack size. Linux keeps at most 15 bytes of a
// thread name, so names are shortened (the full name belongs in the logs).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

inline constexpr std::size_t kDefaultStackSize = 2 * 1024 * 1024;

// `name` cut to at most 15 bytes without splitting a UTF-8 sequence.
std::string short_thread_name(std::string_view name);

struct ThreadSpec {
    std::string name;
    std::size_t stack_size = kDefaultStackSize;
};

namespace detail {
// What a thread and its handle share: the end flag and the waiters on it.
struct ThreadEnd {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    void mark_finished();
    bool wait_for(std::chrono::steady_clock::duration d);
};
// Starts `body` on a new thread; the handle id is written to `out`.
std::error_code start_native(const ThreadSpec& spec, std::function<void()> body, unsigned long& out);
void join_native(unsigned long id);
void detach_native(unsigned long id);
}  // namespace detail

// A started thread. An owner joins it, or hands it to a ThreadKeeper when it
// lets go of it before it ended. Dropping a handle whose thread still runs is
// a fault: it is logged, and ends the process when TALVORU_STRICT_THREADS is
// set (every test does), since the thread would outlive the program's end.
class Thread {
public:
    Thread() = default;
    Thread(Thread&& o) noexcept { *this = std::move(o); }
    Thread& operator=(Thread&& o) noexcept {
        if (this != &o) {
            drop();
            id_ = std::exchange(o.id_, 0);
            name_ = std::move(o.name_);
            joinable_ = std::exchange(o.joinable_, false);
            end_ = std::move(o.end_);
        }
        return *this;
    }
    ~Thread() { drop(); }

    bool joinable() const { return joinable_; }
    // True once the body has returned (the thread may still be exiting).
    bool finished() const;
    // Waits at most `d` for the body to return; answers finished().
    bool wait_for(std::chrono::steady_clock::duration d) const;
    void join();
    // Lets the thread run on unowned. Only the runtime does, for a worker it
    // wrote off as stuck and for its own thread when it stops itself (no
    // thread joins itself); tests/layers holds every other caller out.
    void let_run_unowned();

private:
    friend std::expected<Thread, std::error_code> spawn_thread(const ThreadSpec&, std::function<void()>);
    // What dropping or replacing the handle does with a thread not joined.
    void drop();

    unsigned long id_ = 0;
    std::string name_;
    bool joinable_ = false;
    std::shared_ptr<detail::ThreadEnd> end_;
};

std::expected<Thread, std::error_code> spawn_thread(const ThreadSpec& spec, std::function<void()> body);

// A thread whose body returns a value. An exception that escapes the body
// leaves no value: join() then answers nothing.
template <class R>
class JoinHandle {
public:
    JoinHandle() = default;
    JoinHandle(Thread t, std::shared_ptr<std::optional<R>> slot) : thread_(std::move(t)), slot_(std::move(slot)) {}

    bool finished() const { return thread_.finished(); }
    bool wait_for(std::chrono::steady_clock::duration d) const { return thread_.wait_for(d); }
    std::optional<R> join() {
        thread_.join();
        return slot_ ? std::move(*slot_) : std::nullopt;
    }
    bool joinable() const { return thread_.joinable(); }
    // The thread without its value, for a keeper (ThreadKeeper).
    Thread into_thread() && { return std::move(thread_); }

private:
    Thread thread_;
    std::shared_ptr<std::optional<R>> slot_;
};

// Threads whose owner let go of them before they ended (a git child being
// stopped, a diff worker left with its last stretch, a cut scan's workers),
// kept until whoever ends the program joins them. Each must be on its way
// to its end when handed over. Safe from any thread.
class ThreadKeeper {
public:
    ThreadKeeper() = default;
    ThreadKeeper(const ThreadKeeper&) = delete;
    ThreadKeeper& operator=(const ThreadKeeper&) = delete;
    // Joins what is left, however long it takes.
    ~ThreadKeeper();

    // Takes `thread`; those kept before that have ended are joined on the way.
    void keep(Thread thread);
    // Joins every thread kept, the ones kept meanwhile too, waiting for each
    // at most until `until`; answers how many still run (left kept).
    std::size_t join_all(std::chrono::steady_clock::time_point until);

private:
    std::mutex mutex_;
    std::vector<Thread> threads_;
};

template <class F, class R = std::invoke_result_t<F>>
std::expected<JoinHandle<R>, std::error_code> spawn_with_result(const ThreadSpec& spec, F body) {
    auto slot = std::make_shared<std::optional<R>>();
    auto started = spawn_thread(spec, [slot, body = std::move(body)]() mutable {
        try {
            slot->emplace(body());
        } catch (...) {
            // A failed body reads as "produced nothing".
        }
    });
    if (!started) return std::unexpected(started.error());
    return JoinHandle<R>(std::move(*started), std::move(slot));
}

}  // namespace platform
