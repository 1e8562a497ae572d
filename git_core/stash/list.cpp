/*
 * Opens the reflog of refs/stash in up to three steps: whether the reference exists, whether it
 * has a log, then the read itself. Absence at either of the first two is an empty result, while a
 * libgit2 failure is an error.
 */
#include "git_core/stash/list.hpp"

#include "git_core/walk/ref_files.hpp"

namespace git_core::stash {

Result<std::optional<git2::Reflog>> list(git_repository* repo, const refs::RefFiles* files) {
    // libgit2's lookup of a name that is not loose loads the whole of packed-refs.
    refs::RefLookup found = files ? files->find("refs/stash") : refs::RefLookup{};
    if (found.kind == refs::RefLookup::Kind::absent) return std::optional<git2::Reflog>();
    // Only existence is asked here, so the reference is let go at the end of the block.
    if (found.kind == refs::RefLookup::Kind::unknown) {
        git2::Reference ref;
        int rc = git_reference_lookup(ref.out(), repo, "refs/stash");
        if (rc == GIT_ENOTFOUND) return std::optional<git2::Reflog>();
        if (rc != 0) return fail(EngineError::other(git2::last_message()));
    }
    // Asked first because git_reflog_read gives an empty reflog, not an error, when there is no
    // log.
    int has = git_reference_has_log(repo, "refs/stash");
    if (has < 0) return fail(EngineError::other(git2::last_message()));
    if (has == 0) return std::optional<git2::Reflog>();
    git2::Reflog reflog;
    if (git_reflog_read(reflog.out(), repo, "refs/stash") != 0) return fail(EngineError::other(git2::last_message()));
    return std::optional<git2::Reflog>(std::move(reflog));
}

}  // namespace git_core::stash
