#include "git_core/repository/special_files.hpp"

#include "git_core/line_files.hpp"
#include "git_core/repository/small_file.hpp"

#include "platform/regular_file.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace git_core {

namespace {
namespace fs = std::filesystem;

std::optional<struct stat> stat_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return st;
}

std::optional<mode_t> mode_of(const fs::path& p) {
    auto st = stat_of(p);
    if (!st) return std::nullopt;
    return st->st_mode;
}

EngineError not_regular(const fs::path& git_dir, std::string_view name) {
    return RepoInvalid{git_dir, fmt::format("{} is not a regular file", name)};
}

// The path a one-line pointer file names ("gitdir: X" of a .git file, the
// plain path of commondir), relative to `base`; nothing when unreadable or
// when it names nothing. Refused when larger than git writes it, by its size:
// read_small_file under the line files' limit, not read_line_file, as the
// refusal's text names the size seen.
Result<std::optional<fs::path>> pointed_to(const fs::path& file, std::string_view prefix, const fs::path& base) {
    auto read = read_small_file(file, kLineFileLimit);
    if (read.status == SmallFile::Status::too_large)
        return fail(RepoInvalid{base, too_large_text(file.filename().string(), read.bytes)});
    if (read.status != SmallFile::Status::ok) return std::nullopt;
    return pointed_path(read.content, prefix, base);
}

// git refuses a packed-refs whose last line has no end ("unterminated line")
// and libgit2 fails its parse on it, after reading it whole: judged from its
// last byte, a damaged one costs nothing however large.
bool unterminated(const fs::path& file, const struct stat& st) {
    if (st.st_size == 0) return false;
    auto opened = platform::open_regular(file);
    if (!opened) return false;
    char last = 0;
    return ::pread(opened->fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n';
}

Result<void> check_file(const fs::path& dir, std::string_view name) {
    auto st = stat_of(dir / name);
    if (!st) return {};
    if (!S_ISREG(st->st_mode)) return fail(not_regular(dir, name));
    const bool line_file = name == "HEAD" || name == "commondir" || name == "gitdir";
    if (line_file && static_cast<std::uint64_t>(st->st_size) > kLineFileLimit)
        return fail(RepoInvalid{dir, too_large_text(name, static_cast<std::uint64_t>(st->st_size))});
    if (name == "packed-refs" && unterminated(dir / name, *st))
        return fail(RepoInvalid{dir, "packed-refs is damaged: its last line has no end"});
    return {};
}

Result<void> check_files(const fs::path& dir, std::span<const std::string_view> names) {
    for (std::string_view name : names)
        if (auto checked = check_file(dir, name); !checked) return checked;
    return {};
}

Result<void> check_git_dir(const fs::path& git_dir) {
    constexpr std::array<std::string_view, 6> kRead = {"HEAD", "config", "index", "commondir", "gitdir", "packed-refs"};
    if (auto checked = check_files(git_dir, kRead); !checked) return checked;
    // A linked worktree's config and packed references live in the common directory.
    auto common = pointed_to(git_dir / "commondir", "", git_dir);
    if (!common) return fail(std::move(common.error()));
    if (!*common) return {};
    constexpr std::array<std::string_view, 2> kShared = {"config", "packed-refs"};
    return check_files(**common, kShared);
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
            auto target = pointed_to(dot, "gitdir: ", dir);
            if (!target) return fail(std::move(target.error()));
            if (*target) return check_git_dir(**target);
            return {};
        }
        if (looks_like_git_dir(dir)) return check_git_dir(dir);
        if (!dir.has_relative_path()) return {};
        dir = dir.parent_path();
    }
}

}  // namespace git_core
