// Locking a linked worktree (so git neither prunes nor removes it) and
// unlocking it, each one git run in the main worktree.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <optional>
#include <string>

namespace git_core::worktree_ops {

// A blank reason counts as none; any other goes to git untrimmed.
cli::Args lock_arguments(const std::string& path, const std::optional<std::string>& reason);

Result<void> lock(const cli::GitProgram& git, const Repository& repo, const std::string& path,
                  const std::optional<std::string>& reason, const cli::CancelFlag& cancel);
Result<void> unlock(const cli::GitProgram& git, const Repository& repo, const std::string& path,
                    const cli::CancelFlag& cancel);

}  // namespace git_core::worktree_ops
