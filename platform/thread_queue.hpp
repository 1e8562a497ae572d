// One-to-one queues between two threads. A bounded queue makes its
// sender wait while it is full, so a fast producer cannot run ahead of its
// consumer by more than the capacity; an unbounded one never makes a send
// wait. A send fails, handing the value back, once the receiver is gone; a
// receive waits (or until a deadline) for a value, and ends once the sender
// is gone and nothing is left. Either side may close early; dropping a side
// closes it, and a closed receiver drops what it never read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

namespace detail {
template <class T>
struct QueueCore {
    explicit QueueCore(std::size_t capacity) : capacity(capacity) {}
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> items;
    const std::size_t capacity;
    bool sender_alive = true;
    bool receiver_alive = true;
    bool full() const { return items.size() >= capacity; }
};
}  // namespace detail

// Success, or the value that could not be delivered.
template <class T>
using SendResult = std::expected<void, T>;

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& o) noexcept {
        if (this != &o) {
            close();
            core_ = std::move(o.core_);
        }
        return *this;
    }
    ~Sender() { close(); }

    // False once closed (or never connected).
    explicit operator bool() const { return core_ != nullptr; }

    // Waits while the queue is full; fails when the receiver is gone.
    SendResult<T> send(T value) { return put(std::move(value), true); }
    // Never waits: fails also when the queue is full.
    SendResult<T> try_send(T value) { return put(std::move(value), false); }

    void close() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            core_->sender_alive = false;
        }
        core_->not_empty.notify_all();
        core_.reset();
    }

private:
    SendResult<T> put(T value, bool wait) {
        if (!core_) return std::unexpected(std::move(value));
        std::unique_lock lock(core_->mutex);
        if (wait) core_->not_full.wait(lock, [&] { return !core_->receiver_alive || !core_->full(); });
        if (!core_->receiver_alive || core_->full()) return std::unexpected(std::move(value));
        core_->items.push_back(std::move(value));
        lock.unlock();
        core_->not_empty.notify_one();
        return {};
    }

    std::shared_ptr<detail::QueueCore<T>> core_;
};

// Why a receive with a deadline brought nothing.
enum class RecvEnd { timeout, closed };

template <class T>
class Receiver {
public:
    using Clock = std::chrono::steady_clock;

    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            close();
            core_ = std::move(o.core_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    explicit operator bool() const { return core_ != nullptr; }

    // The next value; nothing once the sender is gone and the queue empty.
    std::optional<T> recv() {
        if (!core_) return std::nullopt;
        std::unique_lock lock(core_->mutex);
        core_->not_empty.wait(lock, [&] { return !core_->items.empty() || !core_->sender_alive; });
        return pop(lock);
    }
    // The next value, waiting at most until `deadline`.
    std::expected<T, RecvEnd> recv_until(Clock::time_point deadline) {
        if (!core_) return std::unexpected(RecvEnd::closed);
        std::unique_lock lock(core_->mutex);
        bool woke = core_->not_empty.wait_until(lock, deadline,
                                                [&] { return !core_->items.empty() || !core_->sender_alive; });
        if (!woke) return std::unexpected(RecvEnd::timeout);
        if (auto value = pop(lock)) return std::move(*value);
        return std::unexpected(RecvEnd::closed);
    }
    // How many values wait to be received.
    std::size_t waiting() const {
        if (!core_) return 0;
        std::lock_guard lock(core_->mutex);
        return core_->items.size();
    }

    void close() {
        if (!core_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            dropped.swap(core_->items);  // unread values go, outside the lock
        }
        core_->not_full.notify_all();
        core_.reset();
    }

private:
    std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
        if (core_->items.empty()) return std::nullopt;
        T value = std::move(core_->items.front());
        core_->items.pop_front();
        lock.unlock();
        core_->not_full.notify_one();
        return value;
    }

    std::shared_ptr<detail::QueueCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_queue(std::size_t capacity) {
    auto core = std::make_shared<detail::QueueCore<T>>(capacity > 0 ? capacity : 1);
    return {Sender<T>(core), Receiver<T>(core)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_queue() {
    auto core = std::make_shared<detail::QueueCore<T>>(std::numeric_limits<std::size_t>::max());
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace platform
