// The last step of an operation that integrates commits: an outcome whose
// git run succeeded but left unmerged paths becomes a "conflicts" outcome.
#pragma once

#include "git_core/history/outcome.hpp"
#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

namespace git_core::history {

// A "conflicts" outcome comes back as it is, without running git; any other
// is held against a fresh conflict list and, when that is not empty, becomes
// "conflicts" with the same hash. The list's failure replaces the outcome.
Result<OperationOutcome> with_conflicts(const cli::GitProgram& git, const Repository& repo, OperationOutcome outcome,
                                        const cli::ReadCancelFlag& cancel);

}  // namespace git_core::history
