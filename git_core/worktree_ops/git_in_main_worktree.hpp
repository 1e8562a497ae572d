// One git command run in the main worktree, which every worktree command
// runs in so that removing or locking a linked worktree never runs inside it.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

namespace git_core::worktree_ops {

// Runs `args` in the main worktree; git runs without the handle's lock. With
// a CancelFlag, git may write (cli::as_write).
Result<cli::GitOutput> git_in_main_worktree(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                                            const cli::ReadCancelFlag& cancel);
Result<cli::GitOutput> git_in_main_worktree(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                                            const cli::CancelFlag& cancel);

}  // namespace git_core::worktree_ops
