/*
 * Reads a regular file into memory up to a limit and reports success, failure or excess size
 * through the returned SmallFile's status.
 */
#include "git_core/repository/small_file.hpp"

#include "platform/regular_file.hpp"

#include <algorithm>

namespace git_core {

namespace {

SmallFile unreadable(std::string error) {
    SmallFile f;
    f.status = SmallFile::Status::unreadable;
    f.error = std::move(error);
    return f;
}

}  // namespace

SmallFile read_small_file(const std::filesystem::path& path, std::size_t limit) {
    auto opened = platform::open_regular(path);
    if (!opened) return unreadable(opened.error().message());
    const platform::Fd& fd = opened->fd;
    const struct stat& st = opened->info;

    SmallFile file;
    // The extra byte tells a full file from an oversized one: with limit 10, reading 10 bytes fits
    // and reading 11 is too large.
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
        // The size from st can be out of date if the file grew, so the count read keeps bytes
        // above the limit.
        file.bytes = std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), have);
        file.content.clear();
    }
    return file;
}

}  // namespace git_core
