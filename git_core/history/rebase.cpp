#include "git_core/history/rebase.hpp"

#include "git_core/branches/head.hpp"
#include "git_core/branches/run_outcome.hpp"
#include "git_core/remotes/with_conflicts.hpp"
#include "platform/log.hpp"

namespace git_core::history {

Result<branches::OperationOutcome> rebase(const cli::GitProgram& git, const Repository& repo, const std::string& onto,
                                          const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "rebase", {{"onto", onto}});
    auto before = branches::head_id(repo);
    if (!before) return fail(std::move(before.error()));
    auto outcome = branches::run_for_outcome(git, repo, {"rebase", "--", onto}, branches::OutcomeKind::done,
                                             std::nullopt, cancel);
    if (!outcome) return outcome;
    outcome = remotes::with_conflicts(git, repo, std::move(*outcome), cancel);
    if (outcome && outcome->kind == branches::OutcomeKind::done && outcome->hash == *before)
        outcome->kind = branches::OutcomeKind::up_to_date;
    return outcome;
}

}  // namespace git_core::history
