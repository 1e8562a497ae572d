// Rebasing HEAD onto a revision.
#pragma once

#include "git_core/history/outcome.hpp"

#include <string>

namespace git_core::history {

// "rebase -- ONTO"; the revision goes to git unresolved. Unmerged paths make
// "conflicts" even when git exited 0; HEAD unmoved is "up-to-date".
Result<OperationOutcome> rebase(const cli::GitProgram& git, const Repository& repo, const std::string& onto,
                                const cli::CancelFlag& cancel);

}  // namespace git_core::history
