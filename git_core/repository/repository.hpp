// An opened repository, shared by reference count between the repository
// cache and the commands that use it.
#pragma once

#include "git_core/errors.hpp"
#include "git_core/libgit2/startup.hpp"
#include "git_core/objects/commit_texts.hpp"
#include "git_core/objects/mapped_files.hpp"
#include "git_core/objects/pack_index_checks.hpp"
#include "platform/threads.hpp"

#include <git2/oid.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct git_repository;
struct git_index;

namespace git_core {

// The diff engine's cached state for one repository; defined by the diff engine.
class DiffCacheState {
public:
    virtual ~DiffCacheState() = default;
};
// One idle diff worker's queue; defined by the diff engine.
class DiffWorkerChannel {
public:
    virtual ~DiffWorkerChannel() = default;
};

struct MergeBaseMemory {
    git_oid a;
    git_oid b;
    git_oid base;
};

// A mutex that knows which thread holds it, so that a holder that will never
// let go (a read stuck past its deadline) can be recognised.
class HolderMutex {
public:
    void lock() {
        mutex_.lock();
        holder_.store(std::this_thread::get_id());
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        holder_.store(std::this_thread::get_id());
        return true;
    }
    void unlock() {
        holder_.store(std::thread::id());
        mutex_.unlock();
    }
    // No thread's id when free.
    std::thread::id holder() const { return holder_.load(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> holder_;
};

class Repository {
public:
    Repository(std::filesystem::path root, std::filesystem::path common_dir, std::optional<std::string> head_branch,
               bool detached, bool linked_worktree, git_repository* raw);
    ~Repository();
    Repository(const Repository&) = delete;
    Repository& operator=(const Repository&) = delete;

    // The work-tree root that the open found; the repository cache's key.
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& common_dir() const { return common_dir_; }
    const std::optional<std::string>& head_branch_at_open() const { return head_branch_; }
    bool detached_at_open() const { return detached_; }
    bool is_linked_worktree() const { return linked_worktree_; }

    // In-process reads of one repository run one at a time.
    struct Locked {
        std::unique_lock<HolderMutex> lock;
        git_repository* raw;
    };
    Locked lock() const { return {std::unique_lock(mutex_), raw_}; }
    // Whether a thread that `stuck` picks out holds one of the locks that
    // reads of this repository hold (its own, its diff cache's, its second
    // handle's).
    bool held_by(const std::function<bool(std::thread::id)>& stuck) const;

    // The diff engine's slots, each behind its own lock, all empty at open.
    struct DiffCacheSlot {
        HolderMutex mutex;
        std::unique_ptr<DiffCacheState> state;
    };
    struct DiffWorkerPool {
        std::mutex mutex;
        std::vector<std::unique_ptr<DiffWorkerChannel>> idle;
    };
    struct SecondRepositorySlot {
        HolderMutex mutex;
        git_repository* raw = nullptr;  // released with the handle
    };
    DiffCacheSlot& diff_cache() const { return diff_cache_; }
    const std::shared_ptr<DiffWorkerPool>& diff_workers() const { return diff_workers_; }
    SecondRepositorySlot& second_repository() const { return second_repository_; }

    // Its pack indexes as git checks them: libgit2 must not read one that git refuses.
    Result<void> check_pack_indexes() const { return pack_checks_.check(common_dir_ / "objects"); }

    // The mappings of its packs and commit-graph that its walks share, and the
    // commit texts its walks read, kept for the walks after them. A kept walk
    // shares ownership of both: it outlives this handle when the repository is
    // closed, or replaced in the cache, under it.
    const std::shared_ptr<objects::MappedFiles>& mapped_files() const { return mapped_files_; }
    const std::shared_ptr<objects::CommitTexts>& commit_texts() const { return commit_texts_; }

    // Where the threads its work lets go of before they have ended (an idle
    // diff worker let go, a stopped walk's git and readers) are kept until
    // joined: a keeper of the handle's own, or the program's, given before
    // the handle is shared.
    const std::shared_ptr<platform::ThreadKeeper>& thread_keeper() const { return thread_keeper_; }
    void keep_threads_in(std::shared_ptr<platform::ThreadKeeper> keeper) { thread_keeper_ = std::move(keeper); }

    // The merge-base memory: the last pair whose base was computed.
    std::optional<MergeBaseMemory> remembered_merge_base() const;
    void remember_merge_base(const MergeBaseMemory& m) const;

private:
    std::filesystem::path root_;
    std::filesystem::path common_dir_;
    std::optional<std::string> head_branch_;
    bool detached_;
    bool linked_worktree_;
    mutable HolderMutex mutex_;
    git_repository* raw_;
    mutable DiffCacheSlot diff_cache_;
    std::shared_ptr<platform::ThreadKeeper> thread_keeper_ = std::make_shared<platform::ThreadKeeper>();
    std::shared_ptr<DiffWorkerPool> diff_workers_ = std::make_shared<DiffWorkerPool>();
    mutable SecondRepositorySlot second_repository_;
    std::shared_ptr<objects::MappedFiles> mapped_files_ = std::make_shared<objects::MappedFiles>();
    std::shared_ptr<objects::CommitTexts> commit_texts_ = std::make_shared<objects::CommitTexts>();
    mutable std::mutex merge_base_mutex_;
    mutable std::optional<MergeBaseMemory> merge_base_;
    mutable objects::PackIndexChecks pack_checks_;
};

// Opens the repository at or above `path`. Bare repositories, git
// directories whose work tree lives elsewhere and object stores with a pack
// index that git refuses are refused.
Result<std::shared_ptr<Repository>> open_repository(const std::filesystem::path& path);

struct HeadBranch {
    std::optional<std::string> name;  // without "refs/heads/"; absent when detached
    bool detached = false;
};
// HEAD's branch (an unborn branch too) or the detached flag.
Result<HeadBranch> head_branch(git_repository* repo);

// The names of `names` (in order) that the index tracks: an entry equal to
// the name, or an entry below the folder of that name.
std::vector<std::string> folder_name(git_index* index, const std::vector<std::string>& names);

inline constexpr std::string_view kRefuseSeparateGitDir =
    "a git directory whose working tree lives elsewhere: open the working tree";
inline constexpr std::string_view kRefuseBare = "bare repositories are not supported";

}  // namespace git_core
