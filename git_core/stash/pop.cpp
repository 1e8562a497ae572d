/*
 * Chains stash_apply and stash_drop on the same hash. The drop looks the position up afresh, so
 * stashes made since the apply do not shift it onto another entry.
 */
#include "git_core/stash/pop.hpp"

#include "git_core/stash/apply.hpp"
#include "git_core/stash/drop.hpp"
#include "platform/log.hpp"

namespace git_core::stash {

Result<history::OperationOutcome> stash_pop(const cli::GitProgram& git, const Repository& repo, std::string_view hash,
                                            const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::stash", "stash_pop", {{"stash", hash}});
    auto outcome = stash_apply(git, repo, hash, cancel);
    if (!outcome || outcome->kind == history::OutcomeKind::conflicts) return outcome;
    // The stash is applied: it is dropped to the end whatever the deadline.
    const cli::CancelFlag never{false};
    // Any other drop error is returned although the changes are already in the working tree.
    if (auto dropped = stash_drop(git, repo, hash, never); !dropped && !dropped.error().is<StashNotFound>())
        return fail(std::move(dropped.error()));
    return outcome;
}

}  // namespace git_core::stash
