#include "git_core/libgit2/open_guard.hpp"

#include "git_core/line_files.hpp"

#include <git2.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>

namespace git_core {
namespace {

// Where libgit2's code is mapped; empty until the guard is on.
std::atomic<std::uintptr_t> code_begin{0};
std::atomic<std::uintptr_t> code_end{0};

struct Search {
    std::uintptr_t inside;
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// The executable segment of the loaded object that holds `inside`.
int find_code(struct dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
        std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        std::uintptr_t end = begin + segment.p_memsz;
        if (search->inside < begin || search->inside >= end) continue;
        search->begin = begin;
        search->end = end;
        return 1;
    }
    return 0;
}

using Open = int (*)(const char*, int, ...);

void* next_open_slot = nullptr;

TALVORU_UNINSTRUMENTED Open next_open() { return reinterpret_cast<Open>(next_definition(next_open_slot, "open")); }

int refuse(int fd, int error) {
    ::close(fd);
    errno = error;
    return -1;
}

// libgit2 reads these whole into memory; only a large one is looked at closer.
bool too_large_line_file(const char* path, const struct stat& info) {
    return static_cast<std::uint64_t>(info.st_size) > kLineFileLimit && is_git_line_file(path);
}

// A FIFO is refused as a file that cannot be opened without waiting (ENXIO,
// what a writer's open without waiting answers); libgit2 then answers as for
// any unreadable file of that kind: an attributes or ignore file is passed
// over, a reference or configuration file fails its read (a loose ref is
// passed over in a listing). A line file larger than git writes is refused as
// one too large to read (EFBIG) with the same effect. Anything else keeps the
// flags it was asked for.
int open_without_waiting(const char* path, int flags, mode_t mode) {
    int fd = next_open()(path, flags | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fd;
    if (S_ISREG(info.st_mode)) {
        const bool reads = (flags & O_ACCMODE) == O_RDONLY;
        return reads && too_large_line_file(path, info) ? refuse(fd, EFBIG) : fd;
    }
    if (flags & O_NONBLOCK) return fd;
    if (S_ISFIFO(info.st_mode)) return refuse(fd, ENXIO);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

void* next_definition(void*& slot, const char* name) {
    void* next = __atomic_load_n(&slot, __ATOMIC_RELAXED);
    if (!next) {
        next = ::dlsym(RTLD_NEXT, name);
        __atomic_store_n(&slot, next, __ATOMIC_RELAXED);
    }
    return next;
}

bool called_by_libgit2(const void* caller) {
    auto at = reinterpret_cast<std::uintptr_t>(caller);
    return at >= code_begin.load(std::memory_order_relaxed) && at < code_end.load(std::memory_order_relaxed);
}

void guard_libgit2_opens() {
    if (code_end.load() != 0) return;
    Search search{reinterpret_cast<std::uintptr_t>(&git_libgit2_init)};
    ::dl_iterate_phdr(find_code, &search);
    // Statically linked, libgit2 shares the executable's code with every
    // other caller: no guard then rather than one on everything.
    Dl_info self{}, library{};
    if (::dladdr(reinterpret_cast<void*>(&guard_libgit2_opens), &self) &&
        ::dladdr(reinterpret_cast<void*>(&git_libgit2_init), &library) && self.dli_fbase == library.dli_fbase)
        return;
    code_begin.store(search.begin);
    code_end.store(search.end);
}

}  // namespace git_core

// A file in a repository may be a FIFO (or become one), and libgit2 opens
// every file it reads blocking: the thread would wait for a writer for ever,
// where a git process could at least be killed. The executable's definition
// comes first in the lookup of libgit2's calls, so each of libgit2's opens
// passes here; every other caller is handed on unchanged. Named in
// cmake/window_exports.map, as every TALVORU_INTERPOSER definition must be
// (cmake/check_exports.cmake holds the map to them): the window's executables
// export only what the map names.
TALVORU_INTERPOSER int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (git_core::called_by_libgit2(__builtin_return_address(0)))
        return git_core::open_without_waiting(path, flags, mode);
    return git_core::next_open()(path, flags, mode);
}
