// A second libgit2 handle of an open repository, for a thread other than the
// one holding the Repository handle's lock. The caller owns and frees it.
#pragma once

#include "git_core/errors.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/repository.hpp"

#include <filesystem>
#include <mutex>
#include <optional>

struct git_repository;

namespace git_core {

// The work tree is tried first (no search) and kept only when its git
// directory is `git_dir`; otherwise `git_dir` itself is opened.
Result<git_repository*> reopen_repository(const std::filesystem::path& git_dir,
                                          const std::optional<std::filesystem::path>& work_tree);

// Where another handle of an open repository opens it.
struct HandleLocation {
    std::filesystem::path git_dir;
    std::optional<std::filesystem::path> work_tree;
};
HandleLocation location_of(git_repository* repo);

// Runs `work(git_repository*)` on a handle other than the one behind the
// repository's lock, so that no read of the main handle waits on it: the
// repository's second handle when no other reader holds it, else one opened
// for this call alone, so that no such read waits on another either.
template <class Work>
auto on_second_handle(const Repository& repo, const HandleLocation& where, Work&& work)
    -> decltype(work(static_cast<git_repository*>(nullptr))) {
    auto& slot = repo.second_repository();
    std::unique_lock lock(slot.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        auto opened = reopen_repository(where.git_dir, where.work_tree);
        if (!opened) return fail(std::move(opened.error()));
        git2::Repo own(*opened);
        return work(own.get());
    }
    if (!slot.raw) {
        auto opened = reopen_repository(where.git_dir, where.work_tree);
        if (!opened) return fail(std::move(opened.error()));
        slot.raw = *opened;
    }
    return work(slot.raw);
}

}  // namespace git_core
