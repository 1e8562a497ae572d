#include "git_core/repository/last_fetch.hpp"

#include "git_core/text.hpp"
#include "platform/regular_file.hpp"
#include "text/lines.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace git_core {

std::expected<std::string, std::string> read_fetch_head_text(const std::filesystem::path& file) {
    auto read = platform::read_regular(file);
    if (!read) return std::unexpected(read.error().message());
    if (!is_valid_utf8(*read)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return std::move(*read);
}

std::vector<std::string_view> fetched_urls(std::string_view fetch_head) {
    std::vector<std::string_view> urls;
    for (std::string_view line : text::split_lines(fetch_head)) {
        std::size_t of = line.rfind(" of ");
        if (of == std::string_view::npos) continue;
        std::string_view url = line.substr(of + 4);
        while (url.ends_with('/')) url.remove_suffix(1);
        urls.push_back(url);
    }
    return urls;
}

namespace {

// Any line is a fetch, also one that names no branch ("<id>\t\t<url>" after
// fetching a URL, or a remote without a fetch refspec).
bool names_a_fetch(std::string_view fetch_head) {
    return std::ranges::any_of(text::split_lines(fetch_head), [](std::string_view line) { return !line.empty(); });
}

}  // namespace

std::optional<LastFetch> last_fetch(const std::filesystem::path& fetch_head) {
    struct stat st {};
    if (::stat(fetch_head.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
    auto text = read_fetch_head_text(fetch_head);
    if (!text || !names_a_fetch(*text)) return std::nullopt;
    return LastFetch{static_cast<std::int64_t>(st.st_mtim.tv_sec), std::move(*text)};
}

}  // namespace git_core
