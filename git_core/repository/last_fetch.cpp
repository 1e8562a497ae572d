#include "git_core/repository/last_fetch.hpp"

#include "git_core/text.hpp"
#include "platform/regular_file.hpp"

#include <sys/stat.h>

#include <array>

namespace git_core {

namespace {

// Whether the file holds a byte that is no line end: "\n", or "\r" right
// before one. A "\r" that ends the file ends no line, so it is text.
bool holds_a_fetch(const std::filesystem::path& fetch_head) {
    auto file = platform::open_regular(fetch_head);
    if (!file) return false;
    std::array<char, 16384> buffer{};
    bool after_cr = false;
    for (;;) {
        auto n = platform::read_some(file->fd, buffer.data(), buffer.size());
        if (!n) return false;
        if (*n == 0) return after_cr;
        for (std::size_t i = 0; i < *n; ++i) {
            const char c = buffer[i];
            if (after_cr && c != '\n') return true;
            after_cr = c == '\r';
            if (c != '\r' && c != '\n') return true;
        }
    }
}

}  // namespace

std::optional<std::int64_t> fetch_head_time(const std::filesystem::path& fetch_head) {
    struct stat st {};
    if (::stat(fetch_head.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

std::optional<std::int64_t> last_fetch(const std::filesystem::path& fetch_head) {
    auto at = fetch_head_time(fetch_head);
    if (!at || !holds_a_fetch(fetch_head)) return std::nullopt;
    return at;
}

std::expected<std::string, std::string> read_fetch_head_text(const std::filesystem::path& file) {
    auto read = platform::read_steady(file);
    if (!read) return std::unexpected(read.error().message());
    if (!is_valid_utf8(read->bytes.view())) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return std::string(read->bytes.view());
}

}  // namespace git_core
