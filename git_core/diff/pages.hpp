// The command side of a diff: the plan that hands a job to a worker thread,
// and the producer (PageProducer) that asks the worker for one instalment at
// a time.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/cli/program.hpp"
#include "git_core/diff/types.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/repository.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace git_core::diff {

struct Page {
    std::vector<FileDiff> files;
    std::uint32_t additions = 0;  // running totals, this instalment included
    std::uint32_t deletions = 0;
    std::uint32_t total_files = 0;
    bool last = false;
};

// One worker thread and its job sender; lives in the pool while idle.
// Dropping it closes the queue: the thread ends after the job it serves and
// goes to the keeper, which joins it.
class WorkerHandle final : public DiffWorkerChannel {
public:
    WorkerHandle(Sender<DiffJob> jobs, platform::Thread thread, std::shared_ptr<platform::ThreadKeeper> keeper)
        : jobs(std::move(jobs)), thread_(std::move(thread)), keeper_(std::move(keeper)) {}
    ~WorkerHandle() override {
        jobs.close();
        keeper_->keep(std::move(thread_));
    }
    WorkerHandle(const WorkerHandle&) = delete;
    WorkerHandle& operator=(const WorkerHandle&) = delete;
    Sender<DiffJob> jobs;

private:
    platform::Thread thread_;
    std::shared_ptr<platform::ThreadKeeper> keeper_;
};

using WorkerPool = std::shared_ptr<Repository::DiffWorkerPool>;
inline constexpr std::size_t kMaxIdleWorkers = 2;

class PageProducer {
public:
    PageProducer(Receiver<BatchReply> batches, Sender<PageRequest> requests, std::unique_ptr<WorkerHandle> worker,
                 WorkerPool pool, std::uint64_t page_size, std::uint64_t total_files);
    PageProducer(PageProducer&&) noexcept = default;
    PageProducer& operator=(PageProducer&&) noexcept = default;
    ~PageProducer() { release(); }

    Result<Page> next_page(const cli::ReadCancelHandle& cancel);
    // Gives the worker back to the pool (at most two idle), or lets it end.
    void release();
    std::uint64_t total_files() const { return total_files_; }

private:
    Receiver<BatchReply> batches_;
    Sender<PageRequest> requests_;
    std::unique_ptr<WorkerHandle> worker_;
    WorkerPool pool_;
    std::uint64_t page_size_ = 1;
    std::uint64_t total_files_ = 0;
    std::uint64_t delivered_ = 0;
    std::uint32_t additions_ = 0;
    std::uint32_t deletions_ = 0;
    bool finished_ = false;
    // The next stretch is asked for as soon as an instalment arrives, so the
    // worker makes it while the caller sends the instalment on.
    std::optional<std::uint64_t> asked_ahead_;
};

// Where a worker opens its own repository.
struct RepositoryLocation {
    std::string git_dir;
    std::optional<std::string> workdir;
};

// A new worker thread "talvoru-diff"; kind 19 when the system refuses it.
// What a new thread reads while git's status runs: nothing, the whole index
// (it keeps it; a job only re-reads it when the file has changed since), or
// the index file's entry table, for a slice of a narrowed diff against HEAD.
enum class IndexWarmUp { none, whole, entries };
Result<std::unique_ptr<WorkerHandle>> start_thread(const RepositoryLocation& location,
                                                   std::shared_ptr<platform::ThreadKeeper> keeper,
                                                   IndexWarmUp warm_up = IndexWarmUp::none);
Result<git2::Repo> open_worker_repository(const RepositoryLocation& location);

// Resolves the target, narrows a working-tree diff through git's status,
// hands the job to a worker and waits for the number of files. `write_ahead`
// fills each record's `rendered` on the worker; the commands always pass it,
// and an added or deleted file's rows then stay its text for the writer.
// Without it (the engine's tests) each of that file's lines is made a row:
// a path only the tests take, which DiffJson's tests hold to the same text.
Result<PageProducer> plan(const cli::GitProgram& git, const Repository& repo, const DiffTarget& target,
                          const DiffOptions& options, std::uint64_t page_size,
                          const std::optional<std::vector<std::string>>& paths, const cli::ReadCancelFlag& cancel,
                          RecordWriter write_ahead = nullptr);

// The restriction record of a path list (diff_paths). Caller holds nothing.
Result<Restriction> restriction(const Repository& repo, const DiffTarget& resolved,
                                const std::vector<std::string>& paths);

struct ChangedPath {
    std::string path;
    bool untracked = false;
    bool folder = false;
};
// git's status as a list of changed paths; nothing when git could not start.
Result<std::optional<std::vector<ChangedPath>>> status_changed_paths(const cli::GitProgram& git, const Repository& repo,
                                                                     bool untracked,
                                                                     const std::vector<std::string>& pathspecs,
                                                                     const cli::ReadCancelFlag& cancel);
std::vector<ChangedPath> parse_changed_paths(std::string_view porcelain);
// The narrowing of a working-tree diff: libgit2's pathspec (nothing: the
// whole tree), and for a list without hunks of the work tree against the
// index, where its untracked files come from. A small tree is walked whole
// by libgit2 without waiting for git, which the plan then asks for the
// untracked files alone beside that walk (`status_beside`).
struct Narrowing {
    std::optional<std::vector<std::string>> paths;
    std::optional<UntrackedList> untracked;
    bool status_beside = false;
};
Result<Narrowing> working_tree_paths(const cli::GitProgram& git, const Repository& repo, const DiffTarget& resolved,
                                     const DiffOptions& options,
                                     const std::optional<std::vector<std::string>>& pathspecs,
                                     const cli::ReadCancelFlag& cancel);
// The untracked files that git's status of the whole work tree names;
// nothing inside when git could not name them all in a form the engine takes.
Result<UntrackedReply> status_untracked(const cli::GitProgram& git, const Repository& repo,
                                        const cli::ReadCancelFlag& cancel);

}  // namespace git_core::diff
