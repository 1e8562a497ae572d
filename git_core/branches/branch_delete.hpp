// Deleting a local branch, with git's merge safeguard or without it.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <string>

namespace git_core::branches {

// "branch -d -- NAME", or "-D" with `force`.
Result<void> branch_delete(const cli::GitProgram& git, const Repository& repo, const std::string& name, bool force,
                           const cli::CancelFlag& cancel);

}  // namespace git_core::branches
