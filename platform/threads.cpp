/*
 * Starts POSIX threads and tracks when their bodies end. spawn_thread wraps the body so that it
 * raises a flag in a ThreadEnd shared with the Thread handle; start_native then passes it to
 * trampoline, which runs it on the new thread. The handle reads that flag to wait with a time
 * limit, and join() or let_run_unowned() settles the native thread once. ThreadKeeper holds
 * handles given up early, joining ended ones on each keep() and the rest in join_all() or its
 * destructor.
 */
#include "platform/threads.hpp"

#include "platform/log.hpp"
#include "text/utf8.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace platform {

std::string short_thread_name(std::string_view name) {
    constexpr std::size_t kMax = 15;
    if (name.size() <= kMax) return std::string(name);
    // name[cut] is the first byte left out: if a two-byte character fills bytes 14 and 15, cut
    // steps from 15 to 14 and the whole character goes.
    std::size_t cut = kMax;
    // Step back over continuation bytes so no UTF-8 sequence is split.
    while (cut > 0 && text::is_continuation(name[cut])) --cut;
    return std::string(name.substr(0, cut));
}

namespace detail {

void ThreadEnd::mark_finished() {
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    cv.notify_all();
}

bool ThreadEnd::wait_for(std::chrono::steady_clock::duration d) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, d, [this] { return finished; });
}

namespace {
struct Start {
    std::function<void()> body;
    std::string name;
};

void* trampoline(void* raw) {
    // Owns the Start from here on, so the body and its captures are destroyed on this thread after
    // the finished flag is raised; a join is needed to know they are gone.
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    pthread_setname_np(pthread_self(), start->name.c_str());
    try {
        start->body();
    } catch (...) {
        // Bodies report through their own results; an escaping exception
        // must not take the process down from a helper thread.
    }
    return nullptr;
}
}  // namespace

std::error_code start_native(const ThreadSpec& spec, std::function<void()> body, unsigned long& out) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr)) return {rc, std::generic_category()};
    if (int rc = pthread_attr_setstacksize(&attr, spec.stack_size)) {
        pthread_attr_destroy(&attr);
        return {rc, std::generic_category()};
    }
    auto* start = new Start{std::move(body), short_thread_name(spec.name)};
    pthread_t id;
    int rc = pthread_create(&id, &attr, trampoline, start);
    pthread_attr_destroy(&attr);
    if (rc) {
        // trampoline never ran, so the Start is still owned here.
        delete start;
        return {rc, std::generic_category()};
    }
    out = static_cast<unsigned long>(id);
    return {};
}

void join_native(unsigned long id) { pthread_join(static_cast<pthread_t>(id), nullptr); }
void detach_native(unsigned long id) { pthread_detach(static_cast<pthread_t>(id)); }

}  // namespace detail

bool Thread::finished() const {
    if (!end_) return true;
    std::lock_guard lock(end_->mutex);
    return end_->finished;
}

bool Thread::wait_for(std::chrono::steady_clock::duration d) const { return end_ ? end_->wait_for(d) : true; }

void Thread::join() {
    if (!joinable_) return;
    detail::join_native(id_);
    joinable_ = false;
}

void Thread::let_run_unowned() {
    if (joinable_) detail::detach_native(id_);
    joinable_ = false;
}

void Thread::drop() {
    if (!joinable_) return;
    if (!finished()) {
        log::event("talvoru_lib::threads", log::Level::error, "a running thread was dropped unjoined",
                   {{"name", name_}});
        if (std::getenv("TALVORU_STRICT_THREADS")) {
            std::fprintf(stderr, "talvoru: the running thread %s was dropped unjoined\n", name_.c_str());
            std::abort();
        }
    }
    // A thread whose body has ended is detached without a report, so its resources are freed when
    // it exits.
    let_run_unowned();
}

ThreadKeeper::~ThreadKeeper() {
    for (auto& thread : threads_) thread.join();
}

void ThreadKeeper::keep(Thread thread) {
    std::vector<Thread> ended;
    {
        std::lock_guard lock(mutex_);
        // Running threads move to the front; `finished` is the tail of ended ones, moved out so
        // that their joins run after the lock is released.
        auto finished = std::ranges::partition(threads_, [](const Thread& t) { return !t.finished(); });
        std::move(finished.begin(), finished.end(), std::back_inserter(ended));
        threads_.erase(finished.begin(), finished.end());
        if (thread.joinable()) threads_.push_back(std::move(thread));
    }
    for (auto& t : ended) t.join();
}

std::size_t ThreadKeeper::join_all(std::chrono::steady_clock::time_point until) {
    std::size_t left = 0;
    for (;;) {
        std::vector<Thread> taken;
        {
            std::lock_guard lock(mutex_);
            // Ends once the list is no longer than what the last pass left running: with three
            // kept and one ending in time, the first pass leaves 2 and the second returns 2.
            if (threads_.size() <= left) return left;
            taken = std::move(threads_);
            threads_.clear();
        }
        std::vector<Thread> running;
        for (auto& t : taken) {
            auto now = std::chrono::steady_clock::now();
            // Past the deadline the wait is zero, which still joins threads already ended.
            if (t.wait_for(until > now ? until - now : std::chrono::steady_clock::duration::zero())) t.join();
            else running.push_back(std::move(t));
        }
        std::lock_guard lock(mutex_);
        left = running.size();
        std::move(running.begin(), running.end(), std::back_inserter(threads_));
    }
}

std::expected<Thread, std::error_code> spawn_thread(const ThreadSpec& spec, std::function<void()> body) {
    // The closure below holds its own reference, so the flag outlives a dropped handle.
    auto end = std::make_shared<detail::ThreadEnd>();
    Thread t;
    std::error_code ec = detail::start_native(
        spec,
        [end, body = std::move(body)]() mutable {
            // The destructor raises the flag even when body() throws, before trampoline swallows
            // the exception; otherwise waiters would sit out their whole time.
            struct Mark {
                detail::ThreadEnd& e;
                ~Mark() { e.mark_finished(); }
            } mark{*end};
            body();
        },
        t.id_);
    if (ec) return std::unexpected(ec);
    t.joinable_ = true;
    t.name_ = spec.name;
    t.end_ = std::move(end);
    return t;
}

}  // namespace platform
