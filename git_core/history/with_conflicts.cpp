/*
 * Checks a successful outcome against git's conflict list and turns it into a conflicts outcome if
 * paths are unmerged.
 */
#include "git_core/history/with_conflicts.hpp"

namespace git_core::history {

Result<OperationOutcome> with_conflicts(const cli::GitProgram& git, const Repository& repo, OperationOutcome outcome,
                                        const cli::ReadCancelFlag& cancel) {
    if (outcome.kind == OutcomeKind::conflicts) return outcome;
    auto conflicts = sides::conflict_list(git, repo.root(), cancel);
    if (!conflicts) return fail(std::move(conflicts.error()));
    // Without unmerged paths the caller's kind stands, ready for its own finer classification.
    if (conflicts->empty()) return outcome;
    return OperationOutcome{OutcomeKind::conflicts, std::move(outcome.hash), std::move(*conflicts),
                            std::move(outcome.warning)};
}

}  // namespace git_core::history
