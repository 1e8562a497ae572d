#include "platform/regular_file.hpp"

#include <fcntl.h>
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
    }
    text.resize(have);
    return text;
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

std::string OpenFailure::message() const {
    if (kind == Kind::not_regular) return "not a regular file";
    if (kind == Kind::changing) return "changed while it was read";
    return os_error_text(error);
}

std::expected<RegularFile, OpenFailure> open_regular(const std::filesystem::path& path) {
    RegularFile file;
    file.fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.fd) return std::unexpected(os_failure());
    if (::fstat(file.fd.get(), &file.info) != 0) return std::unexpected(os_failure());
    if (!S_ISREG(file.info.st_mode)) return std::unexpected(OpenFailure{OpenFailure::Kind::not_regular, {}});
    return file;
}

std::expected<std::string, OpenFailure> read_regular(const std::filesystem::path& path, std::size_t limit) {
    auto file = open_regular(path);
    if (!file) return std::unexpected(file.error());
    auto text = read_rest(file->fd, static_cast<std::uint64_t>(file->info.st_size), limit + 1);
    if (!text) return std::unexpected(OpenFailure{OpenFailure::Kind::failed, text.error()});
    return std::move(*text);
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
            if (::lseek(file->fd.get(), 0, SEEK_SET) != 0 || ::fstat(file->fd.get(), &out.info) != 0)
                return std::unexpected(os_failure());
        }
        auto text = read_rest(file->fd, static_cast<std::uint64_t>(out.info.st_size), kWholeFile + 1);
        if (!text) return std::unexpected(OpenFailure{OpenFailure::Kind::failed, text.error()});
        struct stat after {};
        if (::fstat(file->fd.get(), &after) != 0) return std::unexpected(os_failure());
        if (same_version(out.info, after) && text->size() == static_cast<std::uint64_t>(after.st_size)) {
            out.bytes = std::move(*text);
            return out;
        }
    }
    return std::unexpected(OpenFailure{OpenFailure::Kind::changing, {}});
}

}  // namespace platform
