/*
 * Tests on the text of a path alone, with no disk access, which decide whether a path may be
 * looked up in a git tree and give it git's separator.
 */
#include "git_core/blob/repo_path.hpp"

#include <algorithm>

namespace git_core::blob {

namespace {
bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

bool has_root_or_prefix(std::string_view path) {
    if (!path.empty() && is_separator(path.front())) return true;
    // A letter and a colon are enough: "C:a.txt" counts as prefixed without any separator.
    return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

bool starts_with_plain_name(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    if (has_root_or_prefix(path)) return false;
    // "src\a.txt" gives "src"; without a separator the whole path is the first component. Later
    // components are not tested.
    std::string_view first = path.substr(0, std::ranges::find_if(path, is_separator) - path.begin());
    return first != "." && first != "..";
}

std::optional<std::string> repository_path(std::string_view path) {
    if (!starts_with_plain_name(path)) return std::nullopt;
    std::string out(path);
    std::ranges::replace(out, '\\', '/');
    return out;
}

}  // namespace git_core::blob
