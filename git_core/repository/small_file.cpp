#include "git_core/repository/small_file.hpp"

#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace git_core {

namespace {

SmallFile unreadable(std::string error) {
    SmallFile f;
    f.status = SmallFile::Status::unreadable;
    f.error = std::move(error);
    return f;
}

SmallFile errno_unreadable() { return unreadable(std::strerror(errno)); }

}  // namespace

SmallFile read_small_file(const std::filesystem::path& path, std::size_t limit) {
    // Refuse anything but a regular file before opening it: opening a FIFO
    // waits for a writer, and a device may never end.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno_unreadable();
    if (!S_ISREG(st.st_mode)) return unreadable("not a regular file");
    // Non-blocking and tested again on the descriptor, in case the path was
    // replaced in between.
    platform::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return errno_unreadable();
    if (::fstat(fd.get(), &st) != 0) return errno_unreadable();
    if (!S_ISREG(st.st_mode)) return unreadable("not a regular file");

    SmallFile file;
    file.content.resize(limit + 1);
    std::size_t have = 0;
    while (have < file.content.size()) {
        auto n = platform::read_some(fd, file.content.data() + have, file.content.size() - have);
        if (!n) return unreadable(n.error().message());
        if (*n == 0) break;
        have += *n;
    }
    file.content.resize(have);
    if (have > limit) {
        file.status = SmallFile::Status::too_large;
        file.bytes = std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), have);
        file.content.clear();
    }
    return file;
}

}  // namespace git_core
