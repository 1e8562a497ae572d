#include "git_core/line_files.hpp"

#include "platform/regular_file.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

namespace git_core {

namespace {

namespace fs = std::filesystem;

bool has(const fs::path& p, bool (*kind)(mode_t)) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && kind(st.st_mode);
}
bool regular(mode_t mode) { return S_ISREG(mode); }
bool folder(mode_t mode) { return S_ISDIR(mode); }

// As git tells one: HEAD beside the objects/ and refs/ folders of the common
// directory, which is the folder itself or the one its commondir names. A
// commondir too large to be git's marks a linked worktree's folder as well.
bool is_git_dir(const fs::path& dir) {
    if (!has(dir / "HEAD", regular)) return false;
    fs::path common = dir;
    if (auto named = platform::read_regular(dir / "commondir", kLineFileLimit)) {
        if (named->size() > kLineFileLimit) return true;
        common = pointed_path(*named, "", dir).value_or(dir);
    }
    return has(common / "objects", folder) && has(common / "refs", folder);
}

// HEAD, ORIG_HEAD, MERGE_HEAD, CHERRY_PICK_HEAD and the like.
bool is_head_file(std::string_view name) {
    if (name == "FETCH_HEAD") return false;
    if (name != "HEAD" && !name.ends_with("_HEAD")) return false;
    return std::ranges::all_of(name, [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

}  // namespace

std::string too_large_reason(std::uint64_t bytes) { return fmt::format("{} bytes, more than git writes there", bytes); }

std::string too_large_text(std::string_view name, std::uint64_t bytes) {
    return fmt::format("{} is {}", name, too_large_reason(bytes));
}

std::optional<std::string> read_line_file(const fs::path& file) {
    auto text = platform::read_regular(file, kLineFileLimit);
    if (!text || text->size() > kLineFileLimit) return std::nullopt;
    return std::move(*text);
}

std::optional<fs::path> pointed_path(std::string_view text, std::string_view prefix, const fs::path& base) {
    if (!text.starts_with(prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    fs::path target(text);
    return target.is_absolute() ? target : base / target;
}

bool is_git_line_file(const fs::path& file) {
    const std::string name = file.filename().string();
    if (name == ".git") return true;
    if (is_head_file(name) || name == "commondir" || name == "gitdir" || name == "locked")
        return is_git_dir(file.parent_path());
    for (fs::path dir = file.parent_path(); dir.has_relative_path(); dir = dir.parent_path())
        if (dir.filename() == "refs" && is_git_dir(dir.parent_path())) return true;
    return false;
}

}  // namespace git_core
