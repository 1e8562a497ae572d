#include "git_core/history/run_outcome.hpp"

namespace git_core::history {

Result<OperationOutcome> run_for_outcome(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                                         OutcomeKind kind, const std::optional<OperationSnapshot>& snapshot,
                                         const cli::CancelFlag& cancel) {
    auto run = cli::run_git_env(git, repo.root(), args, cancel);
    if (!run) return fail(std::move(run.error()));
    // The run was marked a write before git started: what git left is read
    // to the end whatever the deadline.
    const cli::ReadCancelFlag never{false};
    return outcome_after(git, repo, args, std::move(*run), kind, snapshot, never);
}

}  // namespace git_core::history
