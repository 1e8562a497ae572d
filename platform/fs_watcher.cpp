/*
 * Watches folders with inotify, which covers one folder per watch, so a recursive registration
 * walks the tree and adds a watch for every folder it may enter. The map from watch descriptor to
 * folder turns kernel events back into paths, and it changes while events are read as folders
 * appear, move away or vanish. One caller loops on wait, which polls the inotify descriptor
 * together with an eventfd; wake and close use the eventfd to end that poll early. A process-wide
 * count of watches must follow each change to the map.
 */
#include "platform/fs_watcher.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {

namespace {

// IN_ONLYDIR makes adding a file fail with ENOTDIR, and IN_EXCL_UNLINK ends reports about files
// that are unlinked but still open. Opening and reading are not asked for, so the watcher's own
// listing of a folder causes no events.
constexpr std::uint32_t kEventMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;

// Watches held by every watcher of the process; only consulted while a
// simulated limit is set.
std::atomic<std::size_t> g_live_watches{0};
// SIZE_MAX: no simulated limit.
std::atomic<std::size_t> g_simulated_limit{SIZE_MAX};

FsError os_error(FsErrorKind kind, std::string_view what, int err, const std::filesystem::path& p) {
    return FsError{kind, fmt::format("{}: {}", what, std::strerror(err)), {p}};
}

FsError add_watch_error(int err, const std::filesystem::path& dir) {
    switch (err) {
        // The kernel answers ENOSPC when the user's inotify watches are used up, not for a full
        // disk. Callers look for this kind to stop a walk.
        case ENOSPC:
            return FsError{FsErrorKind::watch_limit, "the system's limit of watched folders is reached", {dir}};
        case ENOENT: return os_error(FsErrorKind::path_not_found, "the folder does not exist", err, dir);
        case ENOTDIR: return os_error(FsErrorKind::generic, "not a folder", err, dir);
        default: return os_error(FsErrorKind::io, "the folder could not be watched", err, dir);
    }
}

bool is_directory(const std::filesystem::path& dir, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    // Some file systems do not fill in the type, and then the entry is examined. lstat keeps a
    // link to a folder from counting as one, in line with the type check above.
    if (entry->d_type != DT_UNKNOWN) return false;
    struct stat st;
    return ::lstat((dir / entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first match wins. A change of attributes alone falls through to other.
FsEventKind kind_of(std::uint32_t mask) {
    if (mask & IN_CREATE) return FsEventKind::create;
    if (mask & (IN_DELETE | IN_DELETE_SELF)) return FsEventKind::remove;
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return FsEventKind::rename;
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) return FsEventKind::modify;
    return FsEventKind::other;
}

bool is_below_or_same(const std::string& path, const std::string& dir) {
    if (path.size() < dir.size() || path.compare(0, dir.size(), dir) != 0) return false;
    // The next character must be a slash: "/a/b" covers "/a/b/c" but not "/a/bc".
    return path.size() == dir.size() || path[dir.size()] == '/';
}

}  // namespace

std::string FsError::text() const {
    if (paths.empty()) return message;
    std::string out = message + " (";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) out += ", ";
        out += paths[i].string();
    }
    return out + ")";
}

// Affects later additions alone; watches already held stay, even above the new limit.
void set_simulated_watch_limit(std::optional<std::size_t> limit) { g_simulated_limit = limit.value_or(SIZE_MAX); }

std::size_t live_watch_count() { return g_live_watches.load(); }

std::expected<std::shared_ptr<FsWatcher>, FsError> FsWatcher::create(Exclude exclude) {
    // Non-blocking, because read_events reads until nothing is left and would otherwise hang on
    // the last read.
    int ino = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (ino < 0) return std::unexpected(os_error(FsErrorKind::io, "inotify could not be started", errno, {}));
    int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        // Saved first, since close may overwrite errno.
        int err = errno;
        ::close(ino);
        return std::unexpected(os_error(FsErrorKind::io, "the wake-up channel could not be made", err, {}));
    }
    return std::shared_ptr<FsWatcher>(new FsWatcher(ino, wake, std::move(exclude)));
}

FsWatcher::FsWatcher(int inotify_fd, int wake_fd, Exclude exclude)
    : inotify_fd_(inotify_fd), wake_fd_(wake_fd), exclude_(std::move(exclude)) {}

FsWatcher::~FsWatcher() {
    // The watches end with the descriptor and nobody reads their IN_IGNORED events any more, so
    // the count is corrected here.
    g_live_watches -= watches_.size();
    ::close(inotify_fd_);  // ends every watch of this instance
    ::close(wake_fd_);
}

std::expected<void, FsError> FsWatcher::add(const std::filesystem::path& dir, Recursion mode) {
    bool recursive = mode == Recursion::recursive;
    auto added = add_tree(dir, recursive, true, nullptr);
    // Remembered after a successful registration, for rescan to walk again.
    if (added && recursive) recursive_roots_.push_back(dir);
    return added;
}

std::expected<int, FsError> FsWatcher::add_one(const std::filesystem::path& dir, bool recursive, bool is_root) {
    // With a limit of 3 and 3 live watches the next call fails just as it would at the kernel's
    // own limit. The count spans all watchers in the process.
    if (g_live_watches.load() >= g_simulated_limit.load()) return std::unexpected(add_watch_error(ENOSPC, dir));
    // Links below a registration are not followed: they could lead out of the tree or into a loop.
    std::uint32_t mask = kEventMask | (is_root ? 0u : static_cast<std::uint32_t>(IN_DONT_FOLLOW));
    int wd = ::inotify_add_watch(inotify_fd_, dir.c_str(), mask);
    if (wd < 0) return std::unexpected(add_watch_error(errno, dir));
    // inotify returns the same descriptor for a folder already watched. The entry then takes the
    // newer path, stays recursive if it was so before, and is not counted twice.
    auto [it, inserted] = watches_.try_emplace(wd, Watch{dir, recursive});
    if (inserted) {
        ++g_live_watches;
    } else {
        it->second.dir = dir;
        it->second.recursive = it->second.recursive || recursive;
    }
    return wd;
}

// Watch first, list second: whatever appears after the watch is reported by
// it, whatever was there before is listed (and returned in `found`).
std::expected<void, FsError> FsWatcher::add_tree(const std::filesystem::path& top, bool recursive, bool is_root,
                                                 std::vector<std::filesystem::path>* found) {
    std::vector<std::filesystem::path> pending{top};
    // True for the first folder alone, and just for a registration by the caller: that folder is
    // not put to the exclude test, may be reached through a link, and its failure is reported.
    bool first = is_root;
    while (!pending.empty()) {
        std::filesystem::path dir = std::move(pending.back());
        pending.pop_back();
        bool root_here = first;
        first = false;
        if (!root_here && exclude_ && exclude_(dir)) continue;
        auto wd = add_one(dir, recursive, root_here);
        if (!wd) {
            // A folder below the top that vanished or cannot be read is skipped;
            // only the top's failure and the watch limit stop the registration.
            if (root_here || wd.error().kind == FsErrorKind::watch_limit) return std::unexpected(wd.error());
            continue;
        }
        if (!recursive) continue;
        DIR* d = ::opendir(dir.c_str());
        // The watch stays in place even if the folder cannot be listed.
        if (!d) continue;
        while (const dirent* entry = ::readdir(d)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            bool is_dir = is_directory(dir, entry);
            std::filesystem::path child = dir / entry->d_name;
            // Files and folders both go in, including a folder the exclude test will reject later.
            // The copy must come before the move below.
            if (found) found->push_back(child);
            if (is_dir) pending.push_back(std::move(child));
        }
        ::closedir(d);
    }
    return {};
}

void FsWatcher::drop_below(const std::filesystem::path& dir) {
    // A reference into the argument, so dir must not be the path stored in a watch that this loop
    // erases.
    const std::string& prefix = dir.native();
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (is_below_or_same(it->second.dir.native(), prefix)) {
            ::inotify_rm_watch(inotify_fd_, it->first);
            --g_live_watches;
            // Erased at once, without waiting for the kernel's IN_IGNORED. That event later finds
            // no entry and is ignored, so the count falls just once.
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
}

// Events were lost: folders made meanwhile may lack their watch.
void FsWatcher::rescan(std::vector<FsNotification>& out) {
    // An event without paths and with its last field set tells the reader that the changes are
    // unknown.
    out.push_back(FsEvent{FsEventKind::other, {}, true});
    for (const auto& root : recursive_roots_) {
        // Folders still watched keep their descriptor, so just the missing ones are added. A root
        // that has vanished is passed over; the watch limit ends the walk, as further roots would
        // meet it too.
        auto added = add_tree(root, true, true, nullptr);
        if (!added && added.error().kind == FsErrorKind::watch_limit) {
            out.push_back(added.error());
            return;
        }
    }
}

void FsWatcher::read_events(std::vector<FsNotification>& out) {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // EAGAIN: drained
        for (char* p = buffer; p < buffer + n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(p);
            // Moved on before any continue. The length includes the padding after the name, so the
            // next event begins right there.
            p += sizeof(inotify_event) + ev->len;
            // Tested before the lookup, because an overflow event belongs to no watch and would be
            // dropped as unknown.
            if (ev->mask & IN_Q_OVERFLOW) {
                rescan(out);
                continue;
            }
            auto it = watches_.find(ev->wd);
            // Events queued before a watch was dropped can still arrive, and their folder is no
            // longer known.
            if (it == watches_.end()) continue;
            // The kernel has ended this watch, for instance because the folder was deleted; no
            // call to remove it is needed.
            if (ev->mask & IN_IGNORED) {
                --g_live_watches;
                watches_.erase(it);
                continue;
            }
            // Copied, because drop_below and add_tree below change the map and may invalidate the
            // iterator.
            std::filesystem::path dir = it->second.dir;
            bool recursive = it->second.recursive;
            std::filesystem::path path = ev->len > 0 && ev->name[0] ? dir / ev->name : dir;
            out.push_back(FsEvent{kind_of(ev->mask), {path}, false});
            // Without a name the event is about the watched folder itself, and there is no child
            // to add or drop.
            if (!(ev->mask & IN_ISDIR) || ev->len == 0) continue;
            if (ev->mask & IN_MOVED_FROM) {
                // A watch follows its folder when it moves and would go on reporting the old path.
                // If the folder lands inside a recursive tree, IN_MOVED_TO adds it again under its
                // new path.
                drop_below(path);
            } else if (recursive && (ev->mask & (IN_CREATE | IN_MOVED_TO))) {
                std::vector<std::filesystem::path> found;
                auto added = add_tree(path, true, false, &found);
                if (!added) out.push_back(added.error());
                // Entries made before the new folder had its watch caused no event, so they are
                // reported from the listing. One made between watching and listing can be reported
                // twice.
                if (!found.empty()) out.push_back(FsEvent{FsEventKind::create, std::move(found), false});
            }
        }
    }
}

FsWatcher::WaitEnd FsWatcher::wait(std::chrono::steady_clock::duration timeout, std::vector<FsNotification>& out) {
    if (closed_) return WaitEnd::closed;
    // Rounded up, so that 0.4 ms waits 1 ms instead of returning at once and making the caller
    // spin. Negative times become 0 and very long ones are cut to what poll accepts.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    int poll_ms = ms <= 0 ? 0 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int rc = ::poll(fds, 2, poll_ms);
    // Tested again because close may have been called during the poll; closing wins over events
    // that are ready.
    if (closed_) return WaitEnd::closed;
    if (rc <= 0) return WaitEnd::timed_out;  // EINTR reads as an early timeout
    std::size_t before = out.size();
    if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        // Reading resets the eventfd's counter, so several wakes before this point give one
        // notification.
        while (::read(wake_fd_, &count, sizeof count) > 0) {
        }
        // kind_of does not produce access, so this kind with no paths marks a wake.
        out.push_back(FsEvent{FsEventKind::access, {}, false});
    }
    if (fds[0].revents & POLLIN) read_events(out);
    // Events may all have belonged to dropped watches. Nothing was added then, and the caller sees
    // a timeout, possibly an early one.
    return out.size() > before ? WaitEnd::notified : WaitEnd::timed_out;
}

void FsWatcher::wake() {
    // The count stays in the eventfd until read, so a wake with no one waiting ends the next wait
    // at once.
    std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
}

void FsWatcher::close() {
    // Set before the wake, so that the woken poll sees it. The descriptors stay open until the
    // destructor, as a wait may still be using them.
    closed_ = true;
    wake();
}

}  // namespace platform
