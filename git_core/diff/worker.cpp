// Diff worker threads: each opens its own repository once and serves one
// job after another; idle ones wait in their repository handle's pool.
#include "git_core/diff/internal.hpp"
#include "git_core/diff/pages.hpp"
#include "git_core/repository/loose_reads.hpp"

#include "platform/threads.hpp"

#include <filesystem>

namespace git_core::diff {

namespace {

// Compares by spelling only, without touching the disk, so two spellings of one folder that differ
// by a symbolic link count as different. Appending an empty part gives both sides a trailing
// slash: /r/.git/, the form libgit2 reports, then equals /r/.git.
bool same_dir(const std::filesystem::path& a, const std::filesystem::path& b) {
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal() ||
           (a.lexically_normal() / "") == (b.lexically_normal() / "");
}

// A worker left without a loaded index loads it once no job has come for a
// moment: a program that ends after its diff does not wait for the load.
inline constexpr auto kIdleBeforeIndexLoad = std::chrono::milliseconds(100);

// An empty result means the queue has closed and the worker must end. The load runs on the
// worker's own thread, so a job that arrives during it waits until it is done.
template <typename LoadIndex>
std::optional<DiffJob> next_job(Receiver<DiffJob>& jobs, bool& index_stale, const LoadIndex& load_index) {
    if (index_stale) {
        auto job = jobs.recv_until(std::chrono::steady_clock::now() + kIdleBeforeIndexLoad);
        if (job) return std::move(*job);
        // Only a timeout may fall through to the load; a closed queue ends the worker without it.
        if (job.error() == platform::RecvEnd::closed) return std::nullopt;
        // Cleared before the load, so a load that fails is not tried again on the next idle
        // moment.
        index_stale = false;
        load_index();
    }
    return jobs.recv();
}

void worker_main(const RepositoryLocation& location, IndexWarmUp warm_up, Receiver<DiffJob>& jobs) {
    auto repo = open_worker_repository(location);
    if (!repo) {
        // A failed open has nobody to be told until a job brings a channel, so the thread waits
        // for its first job, answers that one with the error and ends.
        if (auto job = jobs.recv()) job->prepared.send(std::unexpected(std::move(repo.error())));
        return;
    }
    auto load_index = [&] {
        git_index* index = nullptr;
        // This frees only the reference handed out here; the repository keeps the index it has
        // loaded, which is what the call is for.
        if (git_repository_index(&index, repo->get()) == 0) git_index_free(index);
        else git_error_clear();
    };
    IndexFileHandle index_file;
    if (warm_up == IndexWarmUp::whole) load_index();
    else if (warm_up == IndexWarmUp::entries) index_file = read_index_file(repo->get());
    // The function captures its own copy of the location, so each repository it opens is a handle
    // separate from repo.
    PatchThreads patch_threads{[location] { return open_worker_repository(location); }, {}, {}};
    bool index_stale = false;
    while (auto job = next_job(jobs, index_stale, load_index)) {
        // Both channel ends are moved out because serving needs them after the rest of the job is
        // destroyed. When prepare gives nothing, they go at the end of this pass.
        Receiver<PageRequest> requests = std::move(job->requests);
        Sender<BatchReply> batches = std::move(job->batches);
        std::optional<Prepared> prepared = prepare(repo->get(), *job, index_file.get());
        job.reset();
        if (prepared) serve_job(repo->get(), *prepared, &patch_threads, requests, batches);
        // The index file read for one job is not used for the next: the
        // repository reads its whole index instead, while the worker is idle.
        bool sliced = prepared && prepared->index_slice;
        // The slice flag was copied out above, so what was prepared can be released before the
        // repository's index slice is dropped.
        prepared.reset();
        if (sliced) drop_index_slice(repo->get());
        if (index_file) {
            index_file.reset();
            index_stale = true;
        }
    }
}

}  // namespace

// The working folder is tried first, but accepted only if it leads to the expected git folder; a
// folder whose .git now points elsewhere falls back to opening the git folder itself. NO_SEARCH
// keeps libgit2 from climbing to a parent repository.
Result<git2::Repo> open_worker_repository(const RepositoryLocation& location) {
    ensure_libgit2();
    git2::Repo repo;
    if (location.workdir &&
        open_checked(repo.out(), location.workdir->c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) == 0 &&
        same_dir(git_repository_path(repo.get()), location.git_dir))
        return repo;
    int rc = open_checked(repo.out(), location.git_dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    if (rc == 0) return repo;
    return fail(git2::reopen_error(location.git_dir, Git2Failure::last(rc, git2::kNoMessage)));
}

Result<std::unique_ptr<WorkerHandle>> start_thread(const RepositoryLocation& location,
                                                   std::shared_ptr<platform::ThreadKeeper> keeper,
                                                   IndexWarmUp warm_up) {
    auto [sender, receiver] = platform::unbounded_queue<DiffJob>();
    // The thread function is not mutable, so a receiver captured by value would be const inside
    // it; through the shared pointer it can still be read from.
    auto jobs = std::make_shared<Receiver<DiffJob>>(std::move(receiver));
    auto thread = platform::spawn_thread({"talvoru-diff"},
                                         [location, warm_up, jobs] { worker_main(location, warm_up, *jobs); });
    if (!thread) return fail(EngineError::other("could not start the diff thread: " + thread.error().message()));
    return std::make_unique<WorkerHandle>(std::move(sender), std::move(*thread), std::move(keeper));
}

// A page size of 0 becomes 1: with 0 each request would cover no files, delivered_ would never
// grow and the last page would never come.
PageProducer::PageProducer(Receiver<BatchReply> batches, Sender<PageRequest> requests,
                           std::unique_ptr<WorkerHandle> worker, WorkerPool pool, std::uint64_t page_size,
                           std::uint64_t total_files)
    : batches_(std::move(batches)),
      requests_(std::move(requests)),
      worker_(std::move(worker)),
      pool_(std::move(pool)),
      page_size_(page_size == 0 ? 1 : page_size),
      total_files_(total_files) {}

void PageProducer::release() {
    requests_.close();
    // A worker still making a stretch asked ahead is not given back: the
    // next diff would wait for it. It ends once that stretch is made.
    if (asked_ahead_) worker_.reset();
    asked_ahead_.reset();
    if (worker_ && pool_) {
        std::unique_ptr<WorkerHandle> handle = std::move(worker_);
        // The lock guards the idle list. It is let go before a surplus handle is destroyed, so
        // others using the pool do not wait for that.
        std::unique_lock lock(pool_->mutex);
        if (pool_->idle.size() < kMaxIdleWorkers) {
            pool_->idle.push_back(std::move(handle));
        } else {
            lock.unlock();
            handle.reset();  // its job queue closes and the thread ends
        }
    }
    worker_.reset();
    batches_.close();
    pool_.reset();
}

// Totals in a page run over all pages so far, not just this one. With 25 files and a page size of
// 10, the stretches asked for are 10, 10 and 5 files long. Once finished_ is set, by the last page
// or by a failure, further calls give an empty last page.
Result<Page> PageProducer::next_page(const cli::ReadCancelHandle& cancel) {
    auto clamp32 = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFull));
    };
    if (finished_) return Page{{}, additions_, deletions_, clamp32(total_files_), true};
    // Stopping here leaves finished_ unset and nothing consumed, so a later call can carry on from
    // the same place.
    if (cancel->load()) return fail(Cancelled{});
    std::uint64_t remaining = total_files_ > delivered_ ? total_files_ - delivered_ : 0;
    std::uint64_t count = std::min(remaining, page_size_);
    auto ended = [this] {
        finished_ = true;
        return fail(EngineError::other("the diff thread ended early"));
    };
    // The stretch asked ahead was sized by the same formula from the same delivered_, so its reply
    // is the one this call needs and no second request is sent.
    if (asked_ahead_ && *asked_ahead_ != count) return ended();
    if (!asked_ahead_ && (!requests_ || !requests_.send(PageRequest{cancel, delivered_, count}))) return ended();
    asked_ahead_.reset();
    auto reply = batches_.recv();
    if (!reply) return ended();
    if (!*reply) {
        finished_ = true;
        return fail(std::move(reply->error()));
    }
    PageBatch& batch = **reply;
    // Counts places in the file order, not files received: a batch may hold fewer files than were
    // asked for.
    delivered_ += count;
    additions_ = saturating_add(additions_, batch.additions);
    deletions_ = saturating_add(deletions_, batch.deletions);
    Page page{std::move(batch.files), additions_, deletions_, clamp32(total_files_), delivered_ >= total_files_};
    finished_ = page.last;
    // The next stretch is asked for now so the worker can make it while the caller uses this page.
    // If the send fails, asked_ahead_ stays empty and the next call sends the request itself.
    if (!page.last) {
        std::uint64_t next = std::min(total_files_ - delivered_, page_size_);
        if (requests_ && requests_.send(PageRequest{cancel, delivered_, next})) asked_ahead_ = next;
    }
    return page;
}

}  // namespace git_core::diff
