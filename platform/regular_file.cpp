#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace platform {

namespace {

OpenFailure os_failure() {
    std::error_code error(errno, std::generic_category());
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return {missing ? OpenFailure::Kind::missing : OpenFailure::Kind::failed, error};
}

// The rest of `fd` from its offset, at most `most` bytes; `size` (its size
// as last seen) sizes the first room.
std::expected<std::string, std::error_code> read_rest(const Fd& fd, std::uint64_t size, std::size_t most) {
    std::string text;
    // Room the reads fill: not cleared first (a file of tens of megabytes
    // would be written twice).
    auto room = [&text](std::size_t n) { text.resize_and_overwrite(n, [](char*, std::size_t m) { return m; }); };
    room(static_cast<std::size_t>(std::min<std::uint64_t>(most, size + 1)));
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            if (have == most) break;
            room(std::min(most, std::max<std::size_t>(text.size() * 2, 4096)));
        }
        auto n = read_some(fd, text.data() + have, text.size() - have);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        have += *n;
        // A read short of its room that ends at the size the file had is
        // its end: no read more to learn it.
        if (have == size && have < text.size()) break;
    }
    text.resize(have);
    return text;
}

// From this size a file's bytes lie in huge pages (see FileBytes).
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
inline constexpr std::size_t kMappedFrom = kHugePage / 2;

// The rest of `fd` from offset 0 into `room`, a byte more than the file's
// size as last seen, so that a file that grew meanwhile fills it.
std::error_code pread_all(const Fd& fd, FileBytes& room) {
    std::size_t have = 0;
    while (have < room.size()) {
        ssize_t n = ::pread(fd.get(), room.data() + have, room.size() - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {errno, std::generic_category()};
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    room.shrink(have);
    return {};
}

bool same_version(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Reads of a file that keeps changing; between them the writer is given a
// moment, longer each time, to finish.
inline constexpr int kSteadyReads = 5;
inline constexpr auto kFirstPause = std::chrono::milliseconds(1);

}  // namespace

std::optional<FileBytes> FileBytes::room(std::size_t size) {
    FileBytes out;
    out.size_ = size;
    if (size < kMappedFrom) {
        out.heap_ = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 1));
        out.data_ = out.heap_.get();
        return out;
    }
    // Aligned to a huge page, with a page's slack to align it in.
    const std::size_t length = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* m = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return std::nullopt;
    out.mapped_ = m;
    out.mapped_length_ = length + kHugePage;
    const auto at = (reinterpret_cast<std::uintptr_t>(m) + kHugePage - 1) / kHugePage * kHugePage;
    out.data_ = reinterpret_cast<char*>(at);
    // Advice only: without huge pages or the populating advice, the read faults the pages in.
    ::madvise(out.data_, length, MADV_HUGEPAGE);
    ::madvise(out.data_, length, MADV_POPULATE_WRITE);
    return out;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this == &other) return *this;
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    heap_ = std::move(other.heap_);
    mapped_ = std::exchange(other.mapped_, nullptr);
    mapped_length_ = std::exchange(other.mapped_length_, 0);
    return *this;
}

FileBytes::~FileBytes() { release(); }

void FileBytes::release() {
    if (mapped_) ::munmap(mapped_, mapped_length_);
    heap_.reset();
    mapped_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

std::string OpenFailure::message() const {
    if (kind == Kind::not_regular) return "not a regular file";
    if (kind == Kind::changing) return "changed while it was read";
    return os_error_text(error);
}

namespace {

int open_flags(Links links) {
    return O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
}

std::expected<RegularFile, OpenFailure> regular(Fd fd) {
    RegularFile file;
    file.fd = std::move(fd);
    if (!file.fd) return std::unexpected(os_failure());
    if (::fstat(file.fd.get(), &file.info) != 0) return std::unexpected(os_failure());
    if (!S_ISREG(file.info.st_mode)) return std::unexpected(OpenFailure{OpenFailure::Kind::not_regular, {}});
    return file;
}

std::expected<std::string, OpenFailure> read_whole(std::expected<RegularFile, OpenFailure> file, std::size_t limit) {
    if (!file) return std::unexpected(file.error());
    auto text = read_rest(file->fd, static_cast<std::uint64_t>(file->info.st_size), limit + 1);
    if (!text) return std::unexpected(OpenFailure{OpenFailure::Kind::failed, text.error()});
    return std::move(*text);
}

}  // namespace

std::expected<RegularFile, OpenFailure> open_regular(const std::filesystem::path& path, Links links) {
    return regular(Fd(::open(path.c_str(), open_flags(links))));
}

std::expected<std::string, OpenFailure> read_regular(const std::filesystem::path& path, std::size_t limit,
                                                     Links links) {
    return read_whole(open_regular(path, links), limit);
}

std::expected<std::string, OpenFailure> read_regular_at(const Fd& folder, const char* name, std::size_t limit,
                                                        Links links) {
    return read_whole(regular(Fd(::openat(folder.get(), name, open_flags(links)))), limit);
}

std::expected<SteadyFile, OpenFailure> read_steady(const std::filesystem::path& path) {
    auto file = open_regular(path);
    if (!file) return std::unexpected(file.error());
    SteadyFile out;
    out.info = file->info;
    auto pause = kFirstPause;
    for (int attempt = 0; attempt < kSteadyReads; ++attempt, pause *= 2) {
        if (attempt > 0) {
            std::this_thread::sleep_for(pause);
            if (::fstat(file->fd.get(), &out.info) != 0) return std::unexpected(os_failure());
        }
        auto room = FileBytes::room(static_cast<std::size_t>(out.info.st_size) + 1);
        if (!room)
            return std::unexpected(
                OpenFailure{OpenFailure::Kind::failed, std::make_error_code(std::errc::not_enough_memory)});
        if (auto error = pread_all(file->fd, *room))
            return std::unexpected(OpenFailure{OpenFailure::Kind::failed, error});
        struct stat after {};
        if (::fstat(file->fd.get(), &after) != 0) return std::unexpected(os_failure());
        if (same_version(out.info, after) && room->size() == static_cast<std::uint64_t>(after.st_size)) {
            out.bytes = std::move(*room);
            return out;
        }
    }
    return std::unexpected(OpenFailure{OpenFailure::Kind::changing, {}});
}

}  // namespace platform
