/*
 * Merges a revision into HEAD by running git, then works out what the merge amounted to. HEAD's
 * commit and the revision's commit are both read before the run, because afterwards they are what
 * the new HEAD is compared with. A run that git calls successful is still checked for unmerged
 * paths before it is classified.
 */
#include "git_core/history/merge.hpp"

#include "git_core/branches/head.hpp"
#include "git_core/history/run_outcome.hpp"
#include "git_core/history/with_conflicts.hpp"
#include "git_core/repository/resolve.hpp"
#include "platform/log.hpp"

#include <array>

namespace git_core::history {

namespace {

// The repository lock ends with this function, so it is not held while git runs.
Result<std::string> merged_commit(const Repository& repo, const std::string& rev) {
    auto locked = repo.lock();
    auto id = resolve::revision(locked.raw, rev);
    if (!id) return fail(std::move(id.error()));
    return oid_text(*id);
}

}  // namespace

std::string_view merge_mode_debug(MergeMode mode) {
    // Indexed by the enum's value: the order must match MergeMode.
    static constexpr std::array<std::string_view, 3> names{"Default", "FfOnly", "NoFf"};
    return names[static_cast<std::size_t>(mode)];
}

cli::Args merge_args(const std::string& rev, MergeMode mode) {
    cli::Args args{"merge"};
    if (mode == MergeMode::ff_only) args.emplace_back("--ff-only");
    if (mode == MergeMode::no_ff) args.emplace_back("--no-ff");
    // Ends the options, so a revision with a leading dash is not read as one.
    args.emplace_back("--");
    args.push_back(rev);
    return args;
}

Result<OperationOutcome> merge(const cli::GitProgram& git, const Repository& repo, const std::string& rev,
                               MergeMode mode, const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "merge",
                             {{"rev", rev}, {"mode", merge_mode_debug(mode)}});
    auto before = branches::head_id(repo);
    if (!before) return fail(std::move(before.error()));
    auto commit = merged_commit(repo, rev);
    if (!commit) return fail(std::move(commit.error()));
    auto outcome = run_for_outcome(git, repo, merge_args(rev, mode), OutcomeKind::merged, std::nullopt, cancel);
    if (!outcome) return outcome;
    const cli::ReadCancelFlag never{false};  // git has ended: read to the end
    outcome = with_conflicts(git, repo, std::move(*outcome), never);
    if (!outcome || outcome->kind != OutcomeKind::merged) return outcome;
    // This test comes first because merging HEAD's own commit makes both comparisons true, and
    // nothing has moved then.
    if (outcome->hash == *before) outcome->kind = OutcomeKind::up_to_date;
    else if (outcome->hash == *commit) outcome->kind = OutcomeKind::fast_forward;
    return outcome;
}

}  // namespace git_core::history
