// Removes a linked worktree through git; an unforced removal that git refuses
// for local changes answers "worktree.dirty", on which a forced one can follow.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <string>

namespace git_core::worktree_ops {

cli::Args remove_arguments(const std::string& path, bool force);

Result<void> remove(const cli::GitProgram& git, const Repository& repo, const std::string& path, bool force,
                    const cli::CancelFlag& cancel);

}  // namespace git_core::worktree_ops
