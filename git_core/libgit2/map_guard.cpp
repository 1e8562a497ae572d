#include "git_core/libgit2/map_guard.hpp"

#include "git_core/libgit2/open_guard.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

namespace git_core {
namespace {

std::atomic<bool> guard_on{false};

using Map = void* (*)(void*, std::size_t, int, int, int, off_t);

void* next_map_slot = nullptr;

TALVORU_UNINSTRUMENTED Map next_map() { return reinterpret_cast<Map>(next_definition(next_map_slot, "mmap")); }

bool object_name(std::string_view hex) {
    return (hex.size() == 40 || hex.size() == 64) &&
           std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// `name` is `prefix`, an object name, then `suffix`.
bool named(std::string_view name, std::string_view prefix, std::string_view suffix) {
    return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix) &&
           object_name(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

// The path of an open file; empty when it cannot be told. A file removed
// since it was opened (an old pack that a repack deleted) keeps its name.
std::string path_of(int fd) {
    std::array<char, PATH_MAX + 1> link{};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(proc.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return {};
    std::string path(link.data(), static_cast<std::size_t>(n));
    constexpr std::string_view removed = " (deleted)";
    if (path.ends_with(removed)) path.resize(path.size() - removed.size());
    return path;
}

// Unlike a mapping, a read copy tells at once that the file ended early. It
// stays writable: libgit2 never writes into what it mapped read-only, and
// dropping the right would flush the address translations of every
// processor that runs one of our threads.
void* read_copy(std::size_t length, int fd, off_t offset) {
    void* copy = next_map()(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (copy == MAP_FAILED) return copy;
    auto* out = static_cast<unsigned char*>(copy);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n == 0 ? ENODATA : errno;
            ::munmap(copy, length);
            errno = error;
            return MAP_FAILED;
        }
        done += static_cast<std::size_t>(n);
    }
    return copy;
}

// A read-only mapping of a regular file that git may rewrite in place.
bool copied(int prot, int flags, int fd) {
    if (fd < 0 || (flags & MAP_ANONYMOUS) || (prot & PROT_WRITE) || !guard_on.load(std::memory_order_relaxed))
        return false;
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && !renamed_into_place(path_of(fd));
}

}  // namespace

void guard_libgit2_maps() { guard_on.store(true); }

bool renamed_into_place(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view name = path.substr(slash + 1), above = path.substr(0, slash);
    const std::string_view folder = above.substr(above.rfind('/') + 1);
    if (folder == "pack")
        return name == "multi-pack-index" || named(name, "pack-", ".pack") || named(name, "pack-", ".idx");
    if (folder == "info") return name == "commit-graph";
    return folder == "commit-graphs" && named(name, "graph-", ".graph");
}

}  // namespace git_core

// libgit2 maps the files it reads, working-tree files among them. The
// executable's definition comes first in the lookup of libgit2's calls, so
// each of libgit2's mappings passes here; every other caller is handed on
// unchanged. A copy is anonymous memory of the length asked for, so the
// munmap that libgit2 makes of it frees it as it would the mapping. Named in
// cmake/window_exports.map, which cmake/check_exports.cmake holds to every
// TALVORU_INTERPOSER definition.
TALVORU_INTERPOSER void* mmap(void* address, std::size_t length, int prot, int flags, int fd, off_t offset) {
    if (git_core::called_by_libgit2(__builtin_return_address(0)) && git_core::copied(prot, flags, fd))
        return git_core::read_copy(length, fd, offset);
    return git_core::next_map()(address, length, prot, flags, fd, offset);
}
