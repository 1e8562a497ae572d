// Renaming a local branch; git refuses an existing new name.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <string>

namespace git_core::branches {

// "branch -m -- FROM TO".
Result<void> branch_rename(const cli::GitProgram& git, const Repository& repo, const std::string& from,
                           const std::string& to, const cli::CancelFlag& cancel);

}  // namespace git_core::branches
