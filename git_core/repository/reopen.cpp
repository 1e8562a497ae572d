/*
 * Opens further libgit2 handles of a repository that is already open. location_of takes the needed
 * paths from a live handle, and reopen_repository later turns them into a new handle.
 */
#include "git_core/repository/reopen.hpp"

#include "git_core/libgit2/error_kind.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/loose_reads.hpp"
#include "git_core/repository/repository.hpp"
#include "platform/paths.hpp"

namespace git_core {

Result<git_repository*> reopen_repository(const std::filesystem::path& git_dir,
                                          const std::optional<std::filesystem::path>& work_tree) {
    ensure_libgit2();
    if (work_tree) {
        git2::Repo repo;
        // A work tree that no longer opens, or that now belongs to another git directory, falls
        // through to opening git_dir itself.
        if (open_checked(repo.out(), work_tree->c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, "") == 0 &&
            platform::rebuild_from_components(git_repository_path(repo.get())) ==
                platform::rebuild_from_components(git_dir)) {
            return repo.release();
        }
    }
    git_repository* raw = nullptr;
    int rc = open_checked(&raw, git_dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    if (rc != 0) return fail(git2::reopen_error(git_dir, Git2Failure::last(rc, git2::kNoMessage)));
    return raw;
}

HandleLocation location_of(git_repository* repo) {
    HandleLocation where{git_repository_path(repo), std::nullopt};
    // A bare repository has no work directory, which leaves work_tree empty.
    if (const char* wd = git_repository_workdir(repo)) where.work_tree = wd;
    return where;
}

}  // namespace git_core
