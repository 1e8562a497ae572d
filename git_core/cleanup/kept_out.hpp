// The branches the clean-up never offers: main, the current branch, branches
// held by worktrees that are the main one, prunable or missing on disk, and
// branches a rebase or bisect in any worktree is working on.
#pragma once

#include "git_core/worktrees/worktrees.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

struct git_repository;

namespace git_core::cleanup {

using NameSet = std::unordered_set<std::string>;

// The short name of the branch HEAD names; none when detached, outside
// "refs/heads/" or unreadable. Caller holds the repository's lock.
std::optional<std::string> current_branch(git_repository* repo);

// Branch names from the rebase and bisect state files of the main worktree
// (the common directory) and of each linked worktree, in the order found.
std::vector<std::string> busy_names(const std::filesystem::path& common_dir,
                                    const std::vector<worktrees::Worktree>& rows);

// The name keys of every branch kept out.
NameSet kept_out_set(bool ignore_case, const std::string& main, const std::optional<std::string>& current,
                     const std::vector<worktrees::Worktree>& rows, const std::filesystem::path& common_dir);

}  // namespace git_core::cleanup
