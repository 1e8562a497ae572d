// What git's last fetch left in FETCH_HEAD. git empties the file when a fetch
// starts and writes what it fetched when the fetch ends, so an empty file is
// a fetch still running or stopped: no fetch.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core {

struct LastFetch {
    std::int64_t at = 0;  // whole seconds since 1970 of the file's last change
    std::string text;     // the whole file
};

// Nothing when the file is missing, unreadable, not UTF-8, dated before 1970
// or empty (no line).
std::optional<LastFetch> last_fetch(const std::filesystem::path& fetch_head);

// The URL each line names after its last " of ", trailing "/" removed, in
// file order; lines without one are passed over.
std::vector<std::string_view> fetched_urls(std::string_view fetch_head);

// The whole file as UTF-8 text, or the system's (or the decoder's) reason.
std::expected<std::string, std::string> read_fetch_head_text(const std::filesystem::path& file);

}  // namespace git_core
