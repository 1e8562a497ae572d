/*
 * Reads HEAD through libgit2 under the repository's lock and returns its commit id as text.
 */
#include "git_core/branches/head.hpp"

#include "git_core/libgit2/handles.hpp"

namespace git_core::branches {

Result<std::optional<std::string>> head_id(const Repository& repo) {
    auto locked = repo.lock();
    git2::Reference head;
    int rc = git_repository_head(head.out(), locked.raw);
    // A repository before its first commit is a normal case, so this is an empty value and not an
    // error.
    if (rc == GIT_EUNBORNBRANCH) return std::optional<std::string>();
    if (rc != 0) return fail(EngineError::other(git2::last_message()));
    const git_oid* target = git_reference_target(head.get());
    if (target == nullptr) return std::optional<std::string>();
    char hex[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(hex, sizeof hex, target);
    return std::optional<std::string>(hex);
}

}  // namespace git_core::branches
