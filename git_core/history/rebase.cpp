/*
 * Rebases HEAD onto a revision through git and reports whether anything moved. HEAD is read before
 * the run, since git's success alone does not tell a rebase that did nothing from one that did.
 */
#include "git_core/history/rebase.hpp"

#include "git_core/branches/head.hpp"
#include "git_core/history/run_outcome.hpp"
#include "git_core/history/with_conflicts.hpp"
#include "platform/log.hpp"

namespace git_core::history {

Result<OperationOutcome> rebase(const cli::GitProgram& git, const Repository& repo, const std::string& onto,
                                const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "rebase", {{"onto", onto}});
    auto before = branches::head_id(repo);
    if (!before) return fail(std::move(before.error()));
    auto outcome = run_for_outcome(git, repo, {"rebase", "--", onto}, OutcomeKind::done, std::nullopt, cancel);
    if (!outcome) return outcome;
    const cli::ReadCancelFlag never{false};  // git has ended: read to the end
    outcome = with_conflicts(git, repo, std::move(*outcome), never);
    // Only "done" may turn into "up-to-date": a stop on conflicts can also leave HEAD where it was
    // and must keep its kind.
    if (outcome && outcome->kind == OutcomeKind::done && outcome->hash == *before)
        outcome->kind = OutcomeKind::up_to_date;
    return outcome;
}

}  // namespace git_core::history
