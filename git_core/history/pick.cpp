/*
 * Runs git's cherry-pick or revert over a list of revisions in one command. Both entry points log
 * the request and share one helper, which appends the revisions to the verb and has the run turned
 * into an outcome.
 */
#include "git_core/history/pick.hpp"

#include "git_core/history/run_outcome.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace git_core::history {

namespace {

Result<OperationOutcome> pick(const cli::GitProgram& git, const Repository& repo, cli::Args args,
                              const std::vector<std::string>& revs, const cli::CancelFlag& cancel) {
    args.insert(args.end(), revs.begin(), revs.end());
    // Without a snapshot, any conflicts left by a run that exits 1 with an operation in progress
    // count as its own.
    return run_for_outcome(git, repo, args, OutcomeKind::done, std::nullopt, cancel);
}

}  // namespace

Result<OperationOutcome> cherry_pick(const cli::GitProgram& git, const Repository& repo,
                                     const std::vector<std::string>& revs, const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "cherry_pick",
                             {{"revs", fmt::format("{}", fmt::join(revs, " "))}});
    return pick(git, repo, {"cherry-pick"}, revs, cancel);
}

Result<OperationOutcome> revert(const cli::GitProgram& git, const Repository& repo,
                                const std::vector<std::string>& revs, const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "revert",
                             {{"revs", fmt::format("{}", fmt::join(revs, " "))}});
    // Without --no-edit, git may open an editor for the commit message and wait for it.
    return pick(git, repo, {"revert", "--no-edit"}, revs, cancel);
}

}  // namespace git_core::history
