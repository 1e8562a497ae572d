#include "git_core/repository/special_files.hpp"

#include "git_core/repository/small_file.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace git_core {

namespace {
namespace fs = std::filesystem;

std::optional<mode_t> mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return st.st_mode;
}

EngineError not_regular(const fs::path& git_dir, std::string_view name) {
    return RepoInvalid{git_dir, fmt::format("{} is not a regular file", name)};
}

// The path a one-line pointer file names ("gitdir: X" of a .git file, the
// plain path of commondir), relative to `base`; nothing when unreadable.
std::optional<fs::path> pointed_to(const fs::path& file, std::string_view prefix, const fs::path& base) {
    auto read = read_small_file(file);
    if (read.status != SmallFile::Status::ok) return std::nullopt;
    std::string_view text = read.content;
    if (!text.starts_with(prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    fs::path target(text);
    return target.is_absolute() ? target : base / target;
}

Result<void> check_files(const fs::path& dir, std::span<const std::string_view> names) {
    for (std::string_view name : names) {
        auto mode = mode_of(dir / name);
        if (mode && !S_ISREG(*mode)) return fail(not_regular(dir, name));
    }
    return {};
}

Result<void> check_git_dir(const fs::path& git_dir) {
    constexpr std::array<std::string_view, 5> kRead = {"HEAD", "config", "index", "commondir", "packed-refs"};
    if (auto checked = check_files(git_dir, kRead); !checked) return checked;
    // A linked worktree's config and packed references live in the common directory.
    auto common = pointed_to(git_dir / "commondir", "", git_dir);
    if (!common) return {};
    constexpr std::array<std::string_view, 2> kShared = {"config", "packed-refs"};
    return check_files(*common, kShared);
}

bool looks_like_git_dir(const fs::path& dir) {
    auto objects = mode_of(dir / "objects");
    return objects && S_ISDIR(*objects) && mode_of(dir / "HEAD").has_value();
}
}  // namespace

Result<void> refuse_special_files(const fs::path& path) {
    std::error_code ec;
    fs::path dir = fs::absolute(path, ec);
    if (ec) return {};
    for (;;) {
        fs::path dot = dir / ".git";
        if (auto mode = mode_of(dot)) {
            if (S_ISDIR(*mode)) return check_git_dir(dot);
            if (!S_ISREG(*mode)) return fail(not_regular(dir, ".git"));
            if (auto target = pointed_to(dot, "gitdir: ", dir)) return check_git_dir(*target);
            return {};
        }
        if (looks_like_git_dir(dir)) return check_git_dir(dir);
        if (!dir.has_relative_path()) return {};
        dir = dir.parent_path();
    }
}

}  // namespace git_core
