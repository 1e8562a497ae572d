// Removes one linked worktree with `git worktree remove`, unforced, so git
// refuses a worktree with changes, untracked files or a lock.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <filesystem>

namespace git_core::cleanup {

// Runs in the main worktree's folder (with --git-dir when it is bare), with
// a cancel flag nothing sets and a limit of 600 s.
Result<void> remove_worktree(const cli::GitProgram& git, const Repository& repo, const std::filesystem::path& folder);

}  // namespace git_core::cleanup
