/*
 * Turns an outcome into a conflicts outcome when the repository turns out to list conflicts,
 * keeping its hash and warning; one already marked as conflicts returns without another look, and
 * a failed listing replaces the outcome with its error.
 */
#include "git_core/remotes/with_conflicts.hpp"

namespace git_core::remotes {

Result<branches::OperationOutcome> with_conflicts(const cli::GitProgram& git, const Repository& repo,
                                                  branches::OperationOutcome outcome, const cli::CancelFlag& cancel) {
    if (outcome.kind == branches::OutcomeKind::conflicts) return outcome;
    auto conflicts = sides::conflict_list(git, repo.root(), cancel);
    if (!conflicts) return fail(std::move(conflicts.error()));
    if (conflicts->empty()) return outcome;
    return branches::OperationOutcome{branches::OutcomeKind::conflicts, std::move(outcome.hash), std::move(*conflicts),
                                      std::move(outcome.warning)};
}

}  // namespace git_core::remotes
