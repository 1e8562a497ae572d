/*
 * Reads the id that refs/stash points to, under the repository lock. The text is made while the
 * reference is still open, because the target pointer belongs to it.
 */
#include "git_core/stash/top_id.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/resolve.hpp"

namespace git_core::stash {

Result<std::optional<std::string>> top_id(const Repository& repo) {
    auto locked = repo.lock();
    git2::Reference ref;
    int rc = git_reference_lookup(ref.out(), locked.raw, "refs/stash");
    if (rc == GIT_ENOTFOUND) return std::optional<std::string>();
    if (rc != 0) return fail(EngineError::other(git2::last_message()));
    const git_oid* target = git_reference_target(ref.get());
    if (target == nullptr) return std::optional<std::string>();
    return std::optional<std::string>(oid_text(*target));
}

}  // namespace git_core::stash
