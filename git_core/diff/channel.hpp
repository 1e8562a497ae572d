// Unbounded one-to-one channels between a diff worker and the command side:
// a send never blocks and fails (handing the message back) only when the
// receiver is gone; a receive waits without a time limit until a message
// comes or every sender is gone.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace git_core::diff {

namespace detail {
template <class T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<T> queue;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& o) noexcept {
        if (this != &o) {
            close();
            core_ = std::move(o.core_);
        }
        return *this;
    }
    ~Sender() { close(); }

    explicit operator bool() const { return core_ != nullptr; }
    // The message comes back when the receiver is gone.
    std::optional<T> send(T message) {
        if (!core_) return message;
        std::lock_guard lock(core_->mutex);
        if (!core_->receiver_alive) return message;
        core_->queue.push_back(std::move(message));
        core_->cv.notify_one();
        return std::nullopt;
    }
    void close() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            core_->sender_alive = false;
            core_->cv.notify_all();
        }
        core_.reset();
    }

private:
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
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
    // Nothing when the channel is closed and empty.
    std::optional<T> recv() {
        if (!core_) return std::nullopt;
        std::unique_lock lock(core_->mutex);
        core_->cv.wait(lock, [&] { return !core_->queue.empty() || !core_->sender_alive; });
        if (core_->queue.empty()) return std::nullopt;
        T message = std::move(core_->queue.front());
        core_->queue.pop_front();
        return message;
    }
    void close() {
        if (!core_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            dropped.swap(core_->queue);  // unread messages go, outside the lock
        }
        core_.reset();
    }

private:
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace git_core::diff
