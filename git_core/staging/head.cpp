/*
 * Asks libgit2 for HEAD under the repository lock and turns its return code into yes, no or the
 * internal error.
 */
#include "git_core/staging/head.hpp"

#include "git_core/libgit2/handles.hpp"

namespace git_core::staging {

Result<bool> head_is_unborn(const Repository& repo) {
    auto locked = repo.lock();
    git2::Reference head;
    int rc = git_repository_head(head.out(), locked.raw);
    if (rc == 0) return false;
    if (rc == GIT_EUNBORNBRANCH) return true;
    return fail(EngineError::other(git2::last_message()));
}

}  // namespace git_core::staging
