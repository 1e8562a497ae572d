// Files of a repository that may be anything the user or a tool put there. A
// FIFO in a file's place holds whoever opens it until a writer comes, for
// ever, and a device may never end; a thread cannot be killed as git can. So
// every such file is opened without waiting and kept only when regular.
#pragma once

#include "platform/process.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

struct RegularFile {
    Fd fd;
    struct stat info {};
};

struct OpenFailure {
    enum class Kind { missing, not_regular, failed, changing };
    Kind kind = Kind::failed;
    std::error_code error;  // missing and failed
    // "not a regular file", "changed while it was read", or the system's text.
    std::string message() const;
};

// `path` opened for reading when it is a regular file. Its reads ignore the
// O_NONBLOCK the open needed: a regular file's reads never wait for a writer.
std::expected<RegularFile, OpenFailure> open_regular(const std::filesystem::path& path);

inline constexpr std::size_t kWholeFile = SIZE_MAX - 1;

// The whole of `path` when it is a regular file; at most `limit` + 1 bytes are
// read, so the caller can tell a file over its limit.
std::expected<std::string, OpenFailure> read_regular(const std::filesystem::path& path, std::size_t limit = kWholeFile);

// One version of a file that another program may rewrite in place
// (truncate, then write) while it is read: git's own files that such a
// program may edit, as packed-refs, the index or FETCH_HEAD. Read, never
// mapped: a mapping's pages past a rewritten file's new end fault (SIGBUS)
// at their first touch. A read during which the file's size or times of
// change moved is made again, a few times at most, then fails as changing.
struct SteadyFile {
    std::string bytes;
    struct stat info {};  // of the version read
};
std::expected<SteadyFile, OpenFailure> read_steady(const std::filesystem::path& path);

}  // namespace platform
