/*
 * Picks how to label the two sides of a conflict from the operation the repository is in the
 * middle of.
 */
#include "git_core/sides/operation_sides.hpp"

#include "git_core/sides/side_labels.hpp"

#include <git2/repository.h>

namespace git_core::sides {

// Gives nothing when the file yields no id, before HEAD is looked at; a failure to label HEAD is
// an error.
SidesResult pick_sides(git_repository* repo, std::string_view file, bool before) {
    auto id = read_head_id(git_dir(repo) / file);
    if (!id) return std::optional<OperationSides>();
    auto ours = head_label(repo);
    if (!ours) return fail(std::move(ours.error()));
    return std::optional<OperationSides>(OperationSides{std::move(*ours), commit_label(repo, *id, before)});
}

Result<std::optional<OperationSides>> operation_sides(const Repository& repo) {
    // Held until the return, as the helpers below work on the raw handle.
    auto locked = repo.lock();
    switch (git_repository_state(locked.raw)) {
        case GIT_REPOSITORY_STATE_MERGE: return merge_sides(locked.raw);
        case GIT_REPOSITORY_STATE_REVERT:
        case GIT_REPOSITORY_STATE_REVERT_SEQUENCE: return pick_sides(locked.raw, "REVERT_HEAD", true);
        case GIT_REPOSITORY_STATE_CHERRYPICK:
        case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE: return pick_sides(locked.raw, "CHERRY_PICK_HEAD", false);
        case GIT_REPOSITORY_STATE_REBASE:
        case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
        case GIT_REPOSITORY_STATE_REBASE_MERGE: return rebase_sides(locked.raw);
        // Bisecting, applying mail or no operation at all gives no sides, which is not an error.
        default: return std::optional<OperationSides>();
    }
}

}  // namespace git_core::sides
