/*
 * Applies a stash by running git, then works out whether a failure was a stop on conflicts. The
 * conflict list is taken before the run and, if git fails, again after it; only a conflict that is
 * new between the two turns the failure into a conflicts outcome. Both outcomes carry the HEAD id
 * read after the run.
 */
#include "git_core/stash/apply.hpp"

#include "git_core/cli/path_list.hpp"
#include "git_core/branches/head.hpp"
#include "git_core/stash/find_index.hpp"
#include "platform/log.hpp"

#include <algorithm>

namespace git_core::stash {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::stash";

Result<history::OperationOutcome> outcome_with_head(const Repository& repo, history::OutcomeKind kind,
                                                    std::vector<sides::Conflict> conflicts) {
    auto head = branches::head_id(repo);
    if (!head) return fail(std::move(head.error()));
    return history::OperationOutcome{kind, std::move(*head), std::move(conflicts)};
}

}  // namespace

// Compares whole Conflict values, so a path whose conflict changed kind counts as new, while one
// that went away does not. Before {a} and after {a, b} gives true; before {a, b} and after {a}
// gives false.
bool has_new_conflict(const std::vector<sides::Conflict>& before, const std::vector<sides::Conflict>& after) {
    return std::ranges::any_of(after,
                               [&](const sides::Conflict& c) { return std::ranges::find(before, c) == before.end(); });
}

Result<history::OperationOutcome> stash_apply(const cli::GitProgram& git, const Repository& repo, std::string_view hash,
                                              const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "stash_apply", {{"stash", hash}});
    // Only the existence of the stash matters here; the position is not used, because git is given
    // the hash itself.
    if (auto place = find_index(repo, hash); !place) return fail(std::move(place.error()));
    auto before = sides::conflict_list(git, repo.root(), cancel);
    if (!before) return fail(std::move(before.error()));
    cli::Args args{"stash", "apply", "-q", std::string(hash)};
    auto run = cli::run_git_env(git, repo.root(), args, cancel);
    if (!run) return fail(std::move(run.error()));
    // The apply was marked a write before git started: what git left is read
    // to the end whatever the deadline.
    if (run->success()) return outcome_with_head(repo, history::OutcomeKind::done, {});
    const cli::ReadCancelFlag never{false};
    auto after = sides::conflict_list(git, repo.root(), never);
    if (!after) return fail(std::move(after.error()));
    // Exit status 1 alone does not prove a conflict stop: git also refuses with it when the index
    // already held conflicts. Then the two lists match and git's own error is returned below.
    if (run->status == 1 && has_new_conflict(*before, *after))
        return outcome_with_head(repo, history::OutcomeKind::conflicts, std::move(*after));
    auto failed = cli::finish_with_input(args, std::move(*run));
    return fail(std::move(failed.error()));
}

}  // namespace git_core::stash
