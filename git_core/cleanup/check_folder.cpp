/*
 * Makes and removes the folders that trial merges write into. user_temp_folder yields a parent
 * closed to other users; create_check_folder makes a fresh folder in the parent it is given, and
 * release_check_folder removes it, going on in a background thread if the first try fails.
 * sweep_check_folders clears what earlier runs left behind. The functions share only the name
 * prefix and a process-wide counter.
 */
#include "git_core/cleanup/check_folder.hpp"

#include "git_core/text.hpp"
#include "platform/threads.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace git_core::cleanup {

namespace {

namespace fs = std::filesystem;

// Shared by all threads, so names made in one process differ even when two threads ask at once.
std::atomic<std::uint64_t> folder_counter{0};

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// lstat looks at the entry itself, so a link with a missing target still counts as present.
bool gone(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) != 0;
}

bool remove_tree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);  // removes links themselves, never what they point to
    return !ec;
}

// Waits before each try because the caller has just failed once; 25 waits of 200 ms come to 5
// seconds.
void remove_check_folder(const fs::path& folder) {
    for (int attempt = 0; attempt < 25; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (remove_tree(folder) || gone(folder)) return;
    }
}

}  // namespace

Result<fs::path> user_temp_folder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR falls back to /tmp; a relative one would depend on the
    // current folder.
    fs::path base = tmp && tmp[0] == '/' ? fs::path(tmp) : fs::path("/tmp");
    fs::path folder = base / fmt::format("talvoru-{}", ::geteuid());
    // Making the folder comes first and checking after, so there is no gap between finding it
    // missing and making it.
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    // Saved at once, since later calls may overwrite errno.
    int e = errno;
    if (e != EEXIST)
        return fail(EngineError::other(fmt::format("cannot make {}: {}", path_text(folder), errno_text(e))));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return fail(EngineError::other(fmt::format("cannot read {}: {}", path_text(folder), errno_text(errno))));
    // lstat does not follow a link, so one under this name is no directory and is refused. The
    // mask picks the bits of group and others: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and
    // does not.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return fail(
            EngineError::other(fmt::format("{} is not a folder of this user closed to others", path_text(folder))));
    return folder;
}

Result<fs::path> create_check_folder(const fs::path& parent) {
    int last = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path folder = parent / fmt::format("{}{}-{}", kCheckFolderPrefix, ::getpid(), folder_counter.fetch_add(1));
        if (::mkdir(folder.c_str(), 0700) == 0) return folder;
        last = errno;
        // Only a taken name is worth another number, for example one left by an earlier process
        // with the same pid. A missing parent or a full disk would fail the same way each time.
        if (last != EEXIST) break;
    }
    return fail(EngineError::other(
        fmt::format("no folder for the merge check in {}: {}", path_text(parent), errno_text(last))));
}

// The retry thread works on its own copy of the path, because it can outlive the caller's.
void release_check_folder(const fs::path& folder, platform::ThreadKeeper& keeper) {
    if (remove_tree(folder) || gone(folder)) return;
    // A thread that cannot start leaves the folder to the next sweep.
    auto started = platform::spawn_thread({"talvoru-merge-check-cleanup"}, [folder] { remove_check_folder(folder); });
    if (started) keeper.keep(std::move(*started));
}

void sweep_check_folders(const fs::path& parent, std::chrono::system_clock::time_point now) {
    DIR* dir = ::opendir(parent.c_str());
    // A parent that cannot be opened leaves nothing to sweep and is not reported.
    if (!dir) return;
    using std::chrono::nanoseconds;
    // Nanoseconds since the Unix epoch, the same scale as the folder's write time below, so the
    // two can be subtracted.
    const auto now_ns = std::chrono::duration_cast<nanoseconds>(now.time_since_epoch());
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!is_valid_utf8(name) || !name.starts_with(kCheckFolderPrefix)) continue;
        fs::path p = parent / std::string(name);
        struct stat st {};
        // An entry may vanish between readdir and here, for instance when another process sweeps
        // too; it is just passed over.
        if (::lstat(p.c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        auto written = std::chrono::seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
        // An hour or older; a time in the future does not qualify.
        if (now_ns - written < std::chrono::seconds(3600)) continue;
        remove_tree(p);
    }
    ::closedir(dir);
}

}  // namespace git_core::cleanup
