// What a folder holding a ".git" entry is: a repository, a linked worktree
// (with the root of its main repository), or nothing to list (a submodule
// checkout, an unreadable or broken marker).
#pragma once

#include "repo_index/records.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace app::scan {

struct Classification {
    repo_index::RepoKind kind = repo_index::RepoKind::main;
    std::optional<std::filesystem::path> parent_path;  // set for a worktree
};

// Reads the folder's ".git" (following links): a folder is a repository, a
// file is read as a gitdir file, of which only the whole lines within the
// first 4160 bytes count (a gitdir line holds a path of at most 4096 bytes).
std::optional<Classification> classify_marker(const std::filesystem::path& folder);

// A gitdir file's text: the first line starting with "gitdir:" names the git
// directory, relative to `folder` unless absolute. Its place decides: inside
// a ".git/modules" folder nothing, inside ".git/worktrees" a worktree of the
// repository above that ".git", anywhere else a repository.
std::optional<Classification> classify_gitdir_file(const std::filesystem::path& folder, std::string_view text);

}  // namespace app::scan
