// A file-system change watcher over inotify. inotify has no recursive mode, so
// a recursive registration is one watch per directory: new directories get
// their own watch as they appear and are scanned for entries made before the
// watch existed. One thread owns a watcher (registers, waits); wake() and
// close() may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace platform {

enum class FsEventKind { access, create, modify, remove, rename, other };

struct FsEvent {
    FsEventKind kind = FsEventKind::other;
    std::vector<std::filesystem::path> paths;  // absolute
    bool rescan = false;                       // events were lost: look at everything again
};

enum class FsErrorKind {
    generic,
    io,              // an operating-system failure
    path_not_found,  // a folder to register does not exist
    watch_limit,     // the system's limit of watched folders is reached (ENOSPC)
};

struct FsError {
    FsErrorKind kind = FsErrorKind::generic;
    std::string message;
    std::vector<std::filesystem::path> paths;

    std::string text() const;
};

using FsNotification = std::variant<FsEvent, FsError>;

enum class Recursion { recursive, non_recursive };

class FsWatcher {
public:
    // Answers true for a directory that must not be watched (nor anything
    // below it). Called with the absolute path of every directory met.
    using Exclude = std::function<bool(const std::filesystem::path& dir)>;

    static std::expected<std::shared_ptr<FsWatcher>, FsError> create(Exclude exclude = {});
    ~FsWatcher();
    FsWatcher(const FsWatcher&) = delete;
    FsWatcher& operator=(const FsWatcher&) = delete;

    // Registers `dir`; a recursive registration covers every directory below
    // it that the exclusion lets through.
    std::expected<void, FsError> add(const std::filesystem::path& dir, Recursion mode);

    enum class WaitEnd { notified, timed_out, closed };
    // Blocks (without using CPU) until notifications are available, wake() or
    // close() is called, or `timeout` passes; appends what arrived to `out`.
    // A wake-up arrives as an access event with no paths.
    WaitEnd wait(std::chrono::steady_clock::duration timeout, std::vector<FsNotification>& out);

    void wake();
    // Every later wait() answers `closed` at once.
    void close();
    bool closed() const { return closed_.load(); }

    std::size_t watch_count() const { return watches_.size(); }

private:
    struct Watch {
        std::filesystem::path dir;
        bool recursive;
    };
    FsWatcher(int inotify_fd, int wake_fd, Exclude exclude);

    std::expected<void, FsError> add_tree(const std::filesystem::path& dir, bool recursive, bool is_root,
                                          std::vector<std::filesystem::path>* found);
    std::expected<int, FsError> add_one(const std::filesystem::path& dir, bool recursive, bool is_root);
    void read_events(std::vector<FsNotification>& out);
    void drop_below(const std::filesystem::path& dir);
    void rescan(std::vector<FsNotification>& out);

    int inotify_fd_;
    int wake_fd_;
    Exclude exclude_;
    std::atomic<bool> closed_{false};
    std::unordered_map<int, Watch> watches_;
    std::vector<std::filesystem::path> recursive_roots_;
};

// A stand-in for the system's limit of watched folders, for tests: while set,
// a registration fails with the watch-limit error once this many watches are
// held by all watchers of the process together. Nothing (the default) keeps
// only the system's own limit.
void set_simulated_watch_limit(std::optional<std::size_t> limit);
// The watches held by all watchers of the process together.
std::size_t live_watch_count();

}  // namespace platform
