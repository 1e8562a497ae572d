/*
 * Turns libgit2's repository state number into one of five kinds and gives each kind its printed
 * name. operation_state reads the number under the repository's lock and folds it once the lock is
 * gone.
 */
#include "git_core/repository/operation_state.hpp"

#include <git2/repository.h>

namespace git_core {

OperationKind operation_kind_from_state(int state) {
    switch (state) {
        case GIT_REPOSITORY_STATE_MERGE: return OperationKind::merge;
        case GIT_REPOSITORY_STATE_REVERT:
        case GIT_REPOSITORY_STATE_REVERT_SEQUENCE: return OperationKind::revert;
        case GIT_REPOSITORY_STATE_CHERRYPICK:
        case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE: return OperationKind::cherry_pick;
        case GIT_REPOSITORY_STATE_REBASE:
        case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
        case GIT_REPOSITORY_STATE_REBASE_MERGE: return OperationKind::rebase;
        default: return OperationKind::none;
    }
}

std::string_view operation_kind_name(OperationKind kind) {
    switch (kind) {
        case OperationKind::none: return "none";
        case OperationKind::merge: return "merge";
        case OperationKind::rebase: return "rebase";
        case OperationKind::cherry_pick: return "cherry-pick";
        case OperationKind::revert: return "revert";
    }
    // Reached only by a value that matches none of the enumerators.
    return "none";
}

OperationKind operation_state(const Repository& repo) {
    // The lambda's end releases the lock, so only the libgit2 call runs under it and the folding
    // works on a plain int.
    int state = [&] {
        auto locked = repo.lock();
        return git_repository_state(locked.raw);
    }();
    return operation_kind_from_state(state);
}

}  // namespace git_core
