// What the watcher tests share: an event sink that records what it is given
// (standing in for the window) and a look at the process's watcher threads.
#pragma once

#include "shell/bridge/bridge.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace watcher_test {

using shell::Json;
using namespace std::chrono_literals;

class CapturingEvents final : public shell::EventSink {
public:
    void emit(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mutex_);
        if (name == "repo:changed") events_.push_back(payload);
        cv_.notify_all();
    }
    std::vector<Json> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    // Waits (generously) until some recorded event satisfies `match`.
    bool wait_for(const std::function<bool(const Json&)>& match, std::chrono::seconds patience = 10s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, patience, [&] {
            for (const auto& e : events_)
                if (match(e)) return true;
            return false;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Json> events_;
};

inline bool has_kind(const Json& e, const std::string& kind) {
    for (const auto& k : e["kinds"])
        if (k == kind) return true;
    return false;
}

inline bool lists_path(const Json& e, const std::string& path) {
    for (const auto& p : e["paths"])
        if (p == path) return true;
    return false;
}

// The thread ids of the live "talvoru-watcher" threads of this process.
inline std::vector<std::string> watcher_threads() {
    std::vector<std::string> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "talvoru-watcher") out.push_back(task.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The same once `count` threads are seen: a new thread takes its name a moment
// after it starts, so a count read at once may still miss it.
inline std::vector<std::string> watcher_threads(std::size_t count) {
    auto end = std::chrono::steady_clock::now() + 10s;
    auto seen = watcher_threads();
    while (seen.size() != count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
        seen = watcher_threads();
    }
    return seen;
}

}  // namespace watcher_test
