#include "app/scan/classify.hpp"

#include "platform/regular_file.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

#include <string>
#include <system_error>
#include <vector>

namespace app::scan {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kGitdirKey = "gitdir:";

// The value of the first "gitdir:" line, trimmed; lines end at "\n" with a "\r" before it dropped.
std::optional<std::string_view> gitdir_value(std::string_view text) {
    for (;;) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(kGitdirKey)) return text::trim(line.substr(kGitdirKey.size()));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// The components of `value` taken from `folder`, with "." and ".." resolved
// lexically (".." at the root is ignored).
std::vector<std::string_view> target_components(const std::string& folder, std::string_view value) {
    std::vector<std::string_view> parts;
    auto add = [&](std::string_view path) {
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string_view::npos) end = path.size();
            const std::string_view part = path.substr(start, end - start);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = end + 1;
        }
    };
    if (!value.starts_with('/')) add(folder);
    add(value);
    return parts;
}

std::string joined_absolute(const std::vector<std::string_view>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += '/';
        out += parts[i];
    }
    return out.empty() ? std::string("/") : out;
}

// A gitdir line holds "gitdir:", white space and a path of at most 4096
// bytes: reading a little more than that is enough, however big the file.
constexpr std::size_t kMarkerReadLimit = 4096 + 64;

// The first kMarkerReadLimit bytes. When the file holds more, only its whole
// lines are kept, so a line (or a character) cut at the limit is not judged.
std::optional<std::string> read_marker_head(const fs::path& file) {
    auto read = platform::read_regular(file, kMarkerReadLimit);
    if (!read) return std::nullopt;
    std::string content = std::move(*read);
    if (content.size() > kMarkerReadLimit) {
        const std::size_t last_end = content.rfind('\n', kMarkerReadLimit - 1);
        content.resize(last_end == std::string::npos ? 0 : last_end + 1);
    }
    return content;
}

}  // namespace

std::optional<Classification> classify_gitdir_file(const fs::path& folder, std::string_view text) {
    auto value = gitdir_value(text);
    if (!value) return std::nullopt;
    const auto parts = target_components(folder.native(), *value);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] != ".git") continue;
        if (parts[i + 1] == "modules") return std::nullopt;
        if (parts[i + 1] == "worktrees")
            return Classification{repo_index::RepoKind::worktree, fs::path(joined_absolute(parts, i))};
    }
    return Classification{};
}

std::optional<Classification> classify_marker(const fs::path& folder) {
    const fs::path marker = folder / ".git";
    std::error_code ec;
    const auto status = fs::status(marker, ec);
    if (ec || !fs::exists(status)) return std::nullopt;
    if (fs::is_directory(status)) return Classification{};
    // A pipe or device would block the walk or never end: only a plain file is read.
    if (!fs::is_regular_file(status)) return std::nullopt;
    auto text = read_marker_head(marker);
    if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
    return classify_gitdir_file(folder, *text);
}

}  // namespace app::scan
