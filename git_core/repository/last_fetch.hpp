// What git's last fetch left in FETCH_HEAD. git empties the file when a fetch
// starts and writes what it fetched when the fetch ends, so a file of nothing
// but line ends is a fetch still running or stopped: no fetch.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace git_core {

// FETCH_HEAD's last change in whole seconds since 1970; nothing when its
// metadata cannot be read or it is dated before 1970.
std::optional<std::int64_t> fetch_head_time(const std::filesystem::path& fetch_head);

// fetch_head_time when the file holds a fetch: any byte that is no line end
// ("\n", or "\r" right before one), whatever it is. Only the file's first
// bytes, up to that one, are read: whether git fetched needs neither its
// encoding nor the rest of it, however large. Nothing when it cannot be read.
std::optional<std::int64_t> last_fetch(const std::filesystem::path& fetch_head);

// The whole file as UTF-8 text, or the system's (or the decoder's) reason.
std::expected<std::string, std::string> read_fetch_head_text(const std::filesystem::path& file);

}  // namespace git_core
