// One git run of a history operation turned into its outcome.
#pragma once

#include "git_core/history/outcome.hpp"

#include <optional>

namespace git_core::history {

// Runs `args` in the repository root under `cancel` and applies the outcome
// rule with `kind` for success; a run that cannot start or is cancelled
// answers that error.
Result<OperationOutcome> run_for_outcome(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                                         OutcomeKind kind, const std::optional<OperationSnapshot>& snapshot,
                                         const cli::CancelFlag& cancel);

}  // namespace git_core::history
