#include "app/commands/conflicts_args.hpp"

namespace app::commands {

namespace {

// git lists unmerged paths with single "/" between non-empty components. A
// backslash inside a name is a character of the name, as any other.
bool spelled_as_git_lists(std::string_view path) {
    if (path.front() == '/' || path.back() == '/') return false;
    return path.find("//") == std::string_view::npos;
}

}  // namespace

Read<git_core::sides::Side> read_side(const nlohmann::json& value) {
    auto which = read::variant(value, {"ours", "theirs"});
    if (!which) return std::unexpected(which.error());
    return static_cast<git_core::sides::Side>(*which);
}

Check validate_conflict_paths(std::string_view name, const std::vector<std::string>& paths) {
    if (auto ok = validate_repo_paths(name, paths); !ok) return ok;
    for (const auto& path : paths)
        if (!spelled_as_git_lists(path))
            return std::unexpected(CommandError::invalid_argument(name, "a path not spelled as git lists it"));
    return {};
}

}  // namespace app::commands
