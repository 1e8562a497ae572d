/*
 * Brings a path to one textual form, through the file system where it resolves and by text alone
 * otherwise; both ways end in rebuild_path.
 */
#include "repo_index/normalize.hpp"

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace repo_index::scan {

// For "./a//./b/" the leading "." is kept, the empty parts and the second "." are dropped, and the
// result is "./a/b".
std::filesystem::path rebuild_path(const std::filesystem::path& path) {
    const std::string& text = path.native();
    const bool absolute = !text.empty() && text.front() == '/';
    std::string out = absolute ? "/" : "";
    bool first = true;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view part(text.data() + start, end - start);
        // "." goes except as the first component of a relative path.
        const bool keep = !part.empty() && (part != "." || (first && !absolute && start == 0));
        if (keep) {
            // An absolute path starts out as "/", so the first component adds no second separator.
            if (!out.empty() && out.back() != '/') out += '/';
            out += part;
        }
        if (!part.empty()) first = false;
        start = end + 1;
    }
    return out;
}

std::filesystem::path normalize_repo_path(const std::filesystem::path& path) {
    if (path.empty()) return path;
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return rebuild_path(path);
    return rebuild_path(resolved.get());
}

}  // namespace repo_index::scan
