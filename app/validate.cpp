/*
 * Checks texts that arrive as command arguments: paths, revisions, ref names and hashes. Each
 * check tests its rules in order and stops at the first broken one, which broken() turns into an
 * error with the argument's key. The stricter checks build on the looser ones: validate_ref_name()
 * calls validate_rev(), which calls validate_compare_rev(), and the outer one may rely on what the
 * inner one has refused. Only validate_absolute_path() gives back a value to use; the others just
 * accept or refuse.
 */
#include "app/validate.hpp"

#include "text/char_class.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace app {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_separator(char c) { return c == '/' || c == '\\'; }

std::unexpected<CommandError> broken(std::string_view name, std::string_view rule) {
    return std::unexpected(CommandError::invalid_argument(name, rule));
}

// Repository-relative paths refuse every absolute form the front end may
// send, Windows forms included, so both ends agree on what is refused.
bool is_absolute_anywhere(std::string_view path) {
    if (!path.empty() && is_separator(path[0])) return true;
    // Matches "c:/x", a bare "C:" and also "c:x" without a separator, but not "ab:c", whose colon
    // comes third.
    return path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0]);
}

// Keeps empty pieces, which validate_ref_name() needs to find doubled or leading slashes: "a//b"
// gives "a", "" and "b", and an empty text gives one empty piece. The pieces point into the text,
// so it must outlive them.
template <class Pred>
std::vector<std::string_view> split(std::string_view text, Pred is_sep) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_sep(text[i])) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

}  // namespace

Check validate_repo_path(std::string_view name, std::string_view path) {
    if (path.empty()) return broken(name, "an empty path");
    if (text::code_points(path).size() > kMaxPathChars)
        return broken(name, fmt::format("a path longer than {} characters", kMaxPathChars));
    if (is_absolute_anywhere(path)) return broken(name, "an absolute path");
    // Whole pieces are compared and both separators split, so "a\..\b" is refused while "a..b"
    // passes.
    for (auto piece : split(path, is_separator))
        if (piece == "." || piece == "..") return broken(name, "a path with `.` or `..`");
    if (path.find('\0') != std::string_view::npos) return broken(name, "a path with a NUL");
    return {};
}

Check validate_repo_paths(std::string_view name, const std::vector<std::string>& paths) {
    if (paths.empty()) return broken(name, "empty");
    if (paths.size() > kMaxRepoPaths) return broken(name, fmt::format("more than {} paths", kMaxRepoPaths));
    for (const auto& path : paths)
        if (auto ok = validate_repo_path(name, path); !ok) return ok;
    return {};
}

Check validate_rev(std::string_view name, std::string_view rev) {
    if (auto ok = validate_compare_rev(name, rev); !ok) return ok;
    return validate_no_control(name, rev);
}

Check validate_compare_rev(std::string_view name, std::string_view rev) {
    std::u32string chars = text::code_points(rev);
    // all_of is true for no characters at all, so an empty text ends here too and front() below
    // has one to read.
    if (std::all_of(chars.begin(), chars.end(), text::is_white_space)) return broken(name, "empty");
    if (chars.size() > kMaxRevChars) return broken(name, fmt::format("longer than {} characters", kMaxRevChars));
    // Git reads an argument with a leading dash as an option.
    if (chars.front() == U'-') return broken(name, "starts with a dash");
    return {};
}

Check validate_no_control(std::string_view name, std::string_view text) {
    if (text::has_control(text)) return broken(name, "a control character");
    return {};
}

Check validate_no_nul(std::string_view name, std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return broken(name, "a NUL character");
    return {};
}

Check validate_ref_name(std::string_view name, std::string_view ref) {
    if (auto ok = validate_rev(name, ref); !ok) return ok;
    std::u32string chars = text::code_points(ref);
    if (std::any_of(chars.begin(), chars.end(), text::is_white_space)) return broken(name, "a space");
    // Git reads ".." as a range and "@{" as the start of a reflog or upstream suffix.
    if (ref.find("..") != std::string_view::npos || ref.find("@{") != std::string_view::npos)
        return broken(name, "`..` or `@{`");
    if (ref.find_first_of("~^:?*[\\") != std::string_view::npos) return broken(name, "one of ~ ^ : ? * [ \\");
    // back() and front() need a text that is not empty, which validate_rev() has ensured above. A
    // lone "@" is git's short form of HEAD.
    if (ref.back() == '.' || ref.back() == '/' || ref == "@") return broken(name, "ends with a slash or a dot");
    if (ref.front() == '+') return broken(name, "starts with a plus");
    for (auto piece : split(ref, [](char c) { return c == '/'; })) {
        // Git updates a ref through a file with .lock added to its name, so "main.lock" would
        // collide with the lock of "main".
        bool lock = piece.size() >= 5 && piece.ends_with(".lock");
        if (piece.empty() || piece.front() == '.' || lock)
            return broken(name, "a component that is empty, starts with a dot or ends in .lock");
    }
    return {};
}

Check validate_full_hash(std::string_view name, std::string_view hash) {
    // True for an empty text as well; the length test is what refuses that one.
    bool digits = std::ranges::all_of(hash, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    bool length = hash.size() == 40 || hash.size() == 64;
    bool not_zero = std::ranges::any_of(hash, [](char c) { return c != '0'; });
    if (digits && length && not_zero) return {};
    return broken(name, "not a full commit hash");
}

CommandResult<std::string> validate_absolute_path(std::string_view name, std::string_view path) {
    if (path.empty() || path.front() != '/') return broken(name, "not an absolute path");
    std::u32string chars = text::code_points(path);
    if (chars.size() > kMaxPathChars) return broken(name, fmt::format("longer than {} characters", kMaxPathChars));
    if (std::any_of(chars.begin(), chars.end(), text::is_control)) return broken(name, "a control character");
    std::string normal;
    // "/a//./b/" becomes "/a/b", while "/" and "//" add nothing here and end as "/" below.
    for (auto piece : split(path, [](char c) { return c == '/'; })) {
        if (piece.empty() || piece == ".") continue;
        normal += '/';
        normal += piece;
    }
    return normal.empty() ? std::string("/") : normal;
}

}  // namespace app
