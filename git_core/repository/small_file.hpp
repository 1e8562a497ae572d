// Git's small state files and messages, read under a limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace git_core {

inline constexpr std::size_t kSmallFileLimit = 65536;

// A small file read without trusting what the path names: only regular files
// are opened, and at most limit + 1 bytes are read, so a FIFO or a device can
// neither block nor grow memory.
struct SmallFile {
    enum class Status { ok, unreadable, too_large };
    Status status = Status::ok;
    std::string content;      // ok
    std::string error;        // unreadable
    std::uint64_t bytes = 0;  // too_large: the size seen, more than the limit
};
SmallFile read_small_file(const std::filesystem::path& path, std::size_t limit = kSmallFileLimit);

}  // namespace git_core
