// Diff worker threads: each opens its own repository once and serves one
// job after another; idle ones wait in their repository handle's pool.
#include "git_core/engine/diff_internal.hpp"
#include "git_core/engine/diff_pages.hpp"

#include "platform/threads.hpp"

#include <filesystem>

namespace git_core::diff {

namespace {

// Purely lexical: symlinks are not resolved. The second comparison evens out a trailing slash, so
// "/r/.git/" from libgit2 matches "/r/.git": appending an empty part leaves the first as it is and
// turns the second into "/r/.git/".
bool same_dir(const std::filesystem::path& a, const std::filesystem::path& b) {
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal() ||
           (a.lexically_normal() / "") == (b.lexically_normal() / "");
}

void worker_main(const RepositoryLocation& location, bool read_index, Receiver<DiffJob>& jobs) {
    auto repo = open_worker_repository(location);
    if (!repo) {
        // start_thread has already reported success by now, so an open failure can only travel
        // through a job: the first one gets the error as its prepared answer, and the thread ends.
        if (auto job = jobs.recv()) job->prepared.send(std::unexpected(std::move(repo.error())));
        return;
    }
    if (read_index) {
        // The repository keeps the index it loads; the job only re-reads it
        // when the file has changed since.
        git_index* index = nullptr;
        // The free drops only the reference this call was given. A failed load is cleared rather
        // than reported, so loading early never stops the worker.
        if (git_repository_index(&index, repo->get()) == 0) git_index_free(index);
        else git_error_clear();
    }
    while (auto job = jobs.recv()) {
        // Both channel ends are taken out first because they must outlive the job, which is
        // destroyed before serving starts.
        Receiver<PageRequest> requests = std::move(job->requests);
        Sender<BatchReply> batches = std::move(job->batches);
        std::optional<Prepared> prepared = prepare(repo->get(), *job);
        // Serving can last as long as the reader keeps asking for pages; the rest of the job is
        // not held for that time.
        job.reset();
        if (prepared) serve_job(repo->get(), *prepared, requests, batches);
    }
}

}  // namespace

Result<git2::Repo> open_worker_repository(const RepositoryLocation& location) {
    ensure_libgit2();
    git2::Repo repo;
    // The working directory's repository is used only if it opens without a search of parent
    // folders and its git directory is the expected one. Otherwise the git directory is opened
    // directly, and only that second attempt decides the error.
    if (location.workdir &&
        git_repository_open_ext(repo.out(), location.workdir->c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) == 0 &&
        same_dir(git_repository_path(repo.get()), location.git_dir))
        return repo;
    int rc = git_repository_open(repo.out(), location.git_dir.c_str());
    if (rc == 0) return repo;
    if (rc == GIT_ENOTFOUND) return fail(RepoNotFound{location.git_dir});
    return fail(RepoInvalid{location.git_dir, git2::last_message()});
}

// The closure owns copies of its arguments because the detached thread outlives this call. Nobody
// joins the thread: the returned handle holds the job sender, and destroying the handle ends the
// worker's loop.
Result<std::unique_ptr<WorkerHandle>> start_thread(const RepositoryLocation& location, bool read_index) {
    auto [sender, receiver] = channel<DiffJob>();
    auto jobs = std::make_shared<Receiver<DiffJob>>(std::move(receiver));
    auto thread = platform::spawn_thread({"talvoru-diff"},
                                         [location, read_index, jobs] { worker_main(location, read_index, *jobs); });
    if (!thread) return fail(EngineError::other("could not start the diff thread: " + thread.error().message()));
    thread->detach();
    return std::make_unique<WorkerHandle>(std::move(sender));
}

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
    // Requests close before the handle is pooled, so the worker is told that this diff is over
    // before another reader can queue a job on it.
    requests_.close();
    if (worker_ && pool_) {
        std::unique_ptr<WorkerHandle> handle = std::move(worker_);
        std::unique_lock lock(pool_->mutex);
        if (pool_->idle.size() < kMaxIdleWorkers) {
            pool_->idle.push_back(std::move(handle));
        } else {
            lock.unlock();
            handle.reset();  // its job channel closes and the thread ends
        }
    }
    worker_.reset();
    batches_.close();
    pool_.reset();
}

// With 250 files and pages of 100, the requests are (0, 100), (100, 100) and (200, 50), and the
// third page is marked last. After the end or a failure, further calls give an empty last page
// with the totals so far. A cancel seen at the start leaves finished_ unset, so a later call can
// go on from the same place.
Result<Page> PageProducer::next_page(const SharedCancel& cancel) {
    auto clamp32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFull)); };
    if (finished_) return Page{{}, additions_, deletions_, clamp32(total_files_), true};
    if (cancel->load()) return fail(Cancelled{});
    std::uint64_t remaining = total_files_ > delivered_ ? total_files_ - delivered_ : 0;
    std::uint64_t count = std::min(remaining, page_size_);
    auto ended = [this] {
        finished_ = true;
        return fail(EngineError::other("the diff thread ended early"));
    };
    if (!requests_ || requests_.send(PageRequest{cancel, delivered_, count})) return ended();
    auto reply = batches_.recv();
    if (!reply) return ended();
    if (!*reply) {
        finished_ = true;
        return fail(std::move(reply->error()));
    }
    PageBatch& batch = **reply;
    // Progress counts the files asked for, not the files in the batch.
    delivered_ += count;
    // The page carries running sums over the pages so far, not its own share.
    additions_ = saturating_add(additions_, batch.additions);
    deletions_ = saturating_add(deletions_, batch.deletions);
    Page page{std::move(batch.files), additions_, deletions_, clamp32(total_files_), delivered_ >= total_files_};
    finished_ = page.last;
    return page;
}

}  // namespace git_core::diff
