// What one changed path means for a repository: nothing, references, the
// index, the worktree list, one work-tree path or the whole status. Pure work
// on path components: no disk access, no failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace app::watcher {

// The build folders ignored at the top of a work tree unless the index tracks them.
inline constexpr std::string_view kBuildFolders[] = {"node_modules", "target", "dist",
                                                     "build",        ".cache", "__pycache__"};

inline constexpr std::size_t kMaxEventPaths = 200;

struct WatchContext {
    std::filesystem::path root;
    std::filesystem::path git_dir;
    std::filesystem::path common_dir;
    std::filesystem::path canonical_root;
    std::filesystem::path canonical_git_dir;
    std::filesystem::path canonical_common_dir;
    std::vector<std::string> tracked_build_folders;
};

// The parts of a repository a change touches, one bit each (the event's "kinds").
enum class ChangedArea : std::uint8_t { refs = 1, index = 2, worktrees = 4, status = 8 };

struct ChangeSet {
    std::uint8_t areas = 0;  // ChangedArea bits; their order refs < index < worktrees < status
    std::set<std::string> paths;
    bool full = false;

    bool has(ChangedArea a) const { return areas & static_cast<std::uint8_t>(a); }
    void add(ChangedArea a) { areas |= static_cast<std::uint8_t>(a); }
    bool empty() const { return areas == 0; }
    // Every area, no paths: look at everything again.
    void reload_all();
};

struct PathClass {
    enum Kind { ignored, refs, index, worktrees, status_path, status_full, refs_and_status_full };
    Kind kind = ignored;
    std::string path{};  // status_path only: relative to the root, "/"-separated

    bool operator==(const PathClass&) const = default;
};

using Components = std::vector<std::string_view>;

// The ordinary components of `path` below `root` ("/" and "\" both separate),
// viewing into `path`; nothing when `root` is not a component-wise prefix.
std::optional<Components> relative_components(std::string_view path, std::string_view root);

PathClass classify_git_path(const Components& components);
bool submodule_path(const Components& components);
bool worktree_entry(const Components& components);

PathClass classify_path(const WatchContext& context, std::string_view path);
void record(ChangeSet& changes, PathClass cls);
// classify_path then record.
void classify(ChangeSet& changes, const WatchContext& context, const std::filesystem::path& path);

}  // namespace app::watcher
