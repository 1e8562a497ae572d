#include "platform/regular_file.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

OpenFailure os_failure() {
    std::error_code error(errno, std::generic_category());
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return {missing ? OpenFailure::Kind::missing : OpenFailure::Kind::failed, error};
}

}  // namespace

std::string OpenFailure::message() const {
    if (kind == Kind::not_regular) return "not a regular file";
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
    std::string text;
    // Room the reads fill: not cleared first (a file of tens of megabytes
    // would be written twice).
    auto room = [&text](std::size_t size) { text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; }); };
    const std::size_t most = limit + 1;
    room(std::min<std::size_t>(most, static_cast<std::size_t>(file->info.st_size) + 1));
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            if (have == most) break;
            room(std::min(most, std::max<std::size_t>(text.size() * 2, 4096)));
        }
        auto n = read_some(file->fd, text.data() + have, text.size() - have);
        if (!n) return std::unexpected(OpenFailure{OpenFailure::Kind::failed, n.error()});
        if (*n == 0) break;
        have += *n;
    }
    text.resize(have);
    return text;
}

}  // namespace platform
