// The first half of every diff: resolve the target, narrow it, work out the
// attribute flag, hand the job to a worker and wait for its file count.
#include "git_core/diff/internal.hpp"
#include "git_core/libgit2/read_again.hpp"
#include "git_core/diff/pages.hpp"
#include "git_core/walk/merge_bases.hpp"

#include "platform/log.hpp"
#include "platform/regular_file.hpp"

#include <sys/stat.h>

#include <iterator>

namespace git_core::diff {

namespace {

// Searched for as plain bytes, so the mark counts anywhere in a source, even in a comment line or
// in a rule that unsets it.
inline constexpr std::string_view kGeneratedMark = "linguist-generated";

// Works on the raw repository pointer, so the caller must hold the lock for as long as the call
// runs.
Result<std::string> resolve_text(git_repository* repo, std::string_view text) {
    auto id = resolve::revision(repo, text);
    if (!id) return fail(std::move(id.error()));
    return oid_text(*id);
}

// Caller holds the lock; a three-dot range goes to three_dot_target.
Result<DiffTarget> resolve_target(git_repository* repo, const DiffTarget& target) {
    // Names become ids here, before the job is queued: the worker opens its own repository and
    // runs later, and a branch that moves in between must not change what is diffed.
    if (const auto* c = std::get_if<CommitTarget>(&target)) {
        auto id = resolve_text(repo, c->hash);
        if (!id) return fail(std::move(id.error()));
        return CommitTarget{*id};
    }
    if (const auto* cs = std::get_if<CommitsTarget>(&target)) {
        auto from = resolve_text(repo, cs->from);
        if (!from) return fail(std::move(from.error()));
        auto to = resolve_text(repo, cs->to);
        if (!to) return fail(std::move(to.error()));
        return CommitsTarget{*from, *to};
    }
    // A two-dot range leaves as a CommitsTarget. The worker's compute has no case for a
    // RangeTarget and would fall through to its diff of HEAD against the index.
    if (const auto* r = std::get_if<RangeTarget>(&target)) {
        auto from = resolve::revision(repo, r->from);
        if (!from) return fail(std::move(from.error()));
        auto to = resolve::revision(repo, r->to);
        if (!to) return fail(std::move(to.error()));
        return CommitsTarget{oid_text(*from), oid_text(*to)};
    }
    if (const auto* wt = std::get_if<WorkingTreeTarget>(&target)) {
        if (const auto* rev = std::get_if<BaseRevision>(&wt->base)) {
            auto id = resolve_text(repo, rev->rev);
            if (!id) return fail(std::move(id.error()));
            return WorkingTreeTarget{BaseRevision{*id}};
        }
        // A base of HEAD or the index has no name to resolve; the worker reads it when it runs the
        // job.
        return target;
    }
    return target;
}

// From the merge base of a three-dot range, found with the lock let go so
// that no other read of the repository waits on it.
Result<DiffTarget> three_dot_target(const Repository& repo, const RangeTarget& r, RepositoryLocation& location,
                                    const cli::ReadCancelFlag& cancel) {
    // The pair also brings the repository's paths, which fill `location` here because plan's own
    // branch for that, under the lock, is not taken for a three-dot range.
    auto pair = resolve::pair(repo, r.from, r.to);
    if (!pair) return fail(std::move(pair.error()));
    location.git_dir = pair->where.git_dir.string();
    if (pair->where.work_tree) location.workdir = pair->where.work_tree->string();
    auto base = walk::merge_base(repo, *pair, r.from, r.to, cancel);
    if (!base) return fail(std::move(base.error()));
    return CommitsTarget{oid_text(*base), oid_text(pair->b)};
}

// --- the attribute flag, cached per repository by the sources' stamps ---

using Stamp = std::optional<std::pair<std::int64_t, std::int64_t>>;

class AttributeCache final : public DiffCacheState {
public:
    // One stamp per source, in the order of the source list. The flag holds only while the whole
    // list compares equal, so an added or removed source also makes it stale.
    std::vector<Stamp> stamps;
    bool flag = false;
};

// A source that cannot be read by stat gives an empty stamp, which equals another empty one: a
// file that stays absent keeps the cache valid, and one that appears or vanishes does not.
Stamp stamp_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return std::pair{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// A file that is missing or cannot be read counts as one without the mark.
bool file_mentions_mark(const std::filesystem::path& p) {
    auto content = platform::read_regular(p);
    return content && content->find(kGeneratedMark) != std::string::npos;
}

// True as soon as one source has the mark: first the attribute files recorded in the index, then
// the files on disk. An unreadable index is passed over, not reported, and leaves the answer to
// the files.
bool compute_attribute_flag(git_repository* repo, const std::vector<std::filesystem::path>& sources) {
    Index index;
    if (git2::read_index_again_while_changing(repo, index.out()) == 0) {
        for (std::size_t i = 0, n = git_index_entrycount(index.get()); i < n; ++i) {
            const git_index_entry* e = git_index_get_byindex(index.get(), i);
            std::string_view path = e->path;
            // Takes the root file and those in folders: "src/.gitattributes" passes,
            // "my.gitattributes" does not, since the slash is part of the suffix.
            if (path != ".gitattributes" && !path.ends_with("/.gitattributes")) continue;
            git2::Blob blob;
            // A blob that cannot be looked up is skipped, and libgit2's error is cleared so that a
            // later failure does not report this one's message.
            if (git_blob_lookup(blob.out(), repo, &e->id) != 0) {
                git_error_clear();
                continue;
            }
            std::string_view content(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                                     static_cast<std::size_t>(git_blob_rawsize(blob.get())));
            if (content.find(kGeneratedMark) != std::string_view::npos) return true;
        }
    } else {
        git_error_clear();
    }
    // Starts at 1: the first source counts through its stamp alone, and its text is not searched
    // here.
    for (std::size_t i = 1; i < sources.size(); ++i)
        if (file_mentions_mark(sources[i])) return true;
    return false;
}

// The sources and their stamps, with the cached flag when they are unchanged.
struct AttributeCheck {
    std::vector<std::filesystem::path> sources;
    std::vector<Stamp> stamps;
    std::optional<bool> cached;
};

AttributeCheck check_attribute_cache(const Repository& handle) {
    AttributeCheck check;
    {
        auto locked = handle.lock();
        check.sources = attribute_sources(locked.raw);
    }
    // The stamps are taken after the repository's lock is let go, so slow file calls do not hold
    // up its other readers.
    for (const auto& s : check.sources) check.stamps.push_back(stamp_of(s));
    auto& slot = handle.diff_cache();
    std::lock_guard cache_lock(slot.mutex);
    // The cast gives null for an empty slot or another kind of state; both count as a miss.
    if (auto* cached = dynamic_cast<AttributeCache*>(slot.state.get()); cached && cached->stamps == check.stamps)
        check.cached = cached->flag;
    return check;
}

// The stamps must be those taken before the flag was worked out. If a source changes meanwhile,
// its new stamp differs from the stored one and the next check computes again.
void store_attribute_flag(const Repository& handle, std::vector<Stamp> stamps, bool flag) {
    auto fresh = std::make_unique<AttributeCache>();
    fresh->stamps = std::move(stamps);
    fresh->flag = flag;
    auto& slot = handle.diff_cache();
    std::lock_guard cache_lock(slot.mutex);
    slot.state = std::move(fresh);
}

bool attribute_flag(const Repository& handle) {
    AttributeCheck check = check_attribute_cache(handle);
    if (check.cached) return *check.cached;
    bool flag;
    {
        auto locked = handle.lock();
        flag = compute_attribute_flag(locked.raw, check.sources);
    }
    store_attribute_flag(handle, std::move(check.stamps), flag);
    return flag;
}

// For the work tree the flag, when it must be worked out again, is left to
// the worker, which has read the index already (while git's status ran)
// instead of reading it a second time here.
void set_attribute_flag(const Repository& handle, const DiffTarget& resolved, DiffJob& job) {
    if (!is_working_tree(resolved)) {
        job.attribute_flag = attribute_flag(handle);
        return;
    }
    AttributeCheck check = check_attribute_cache(handle);
    if (check.cached) {
        job.attribute_flag = *check.cached;
        return;
    }
    // Holds `handle` by reference, which is sound because prepare_state calls this before sending
    // the file count that plan waits for. It moves the stamps out, so it can be called once only.
    job.attribute_flag_work = [&handle, check = std::move(check)](git_repository* worker_repo) mutable {
        bool flag = compute_attribute_flag(worker_repo, check.sources);
        store_attribute_flag(handle, std::move(check.stamps), flag);
        return flag;
    };
}

// --- taking a worker ---

std::unique_ptr<WorkerHandle> take_idle(const WorkerPool& pool) {
    // The worker returned last is taken first; null means that none is idle.
    std::lock_guard lock(pool->mutex);
    if (pool->idle.empty()) return nullptr;
    std::unique_ptr<DiffWorkerChannel> last = std::move(pool->idle.back());
    pool->idle.pop_back();
    // The static cast relies on the pool holding nothing but WorkerHandle objects.
    return std::unique_ptr<WorkerHandle>(static_cast<WorkerHandle*>(last.release()));
}

// A worker taken early and not used goes back to the pool (at most two idle).
void give_back(const WorkerPool& pool, std::unique_ptr<WorkerHandle> worker) {
    if (!worker) return;
    std::lock_guard lock(pool->mutex);
    // With two already idle the handle is not stored and is destroyed with the parameter, which
    // closes its queue and lets the thread end.
    if (pool->idle.size() < kMaxIdleWorkers) pool->idle.push_back(std::move(worker));
}

}  // namespace

Result<PageProducer> plan(const cli::GitProgram& git, const Repository& repo, const DiffTarget& target,
                          const DiffOptions& options, std::uint64_t page_size,
                          const std::optional<std::vector<std::string>>& paths, const cli::ReadCancelFlag& cancel,
                          RecordWriter write_ahead) {
    if (cancel.load()) return fail(Cancelled{});
    RepositoryLocation location;
    // The lambda bounds the lock: it is free again before restriction, which must be called with
    // nothing held.
    Result<DiffTarget> resolved = [&]() -> Result<DiffTarget> {
        if (const auto* r = std::get_if<RangeTarget>(&target); r && r->three_dot)
            return three_dot_target(repo, *r, location, cancel);
        auto locked = repo.lock();
        location.git_dir = git_repository_path(locked.raw);
        if (const char* wd = git_repository_workdir(locked.raw)) location.workdir = wd;
        return resolve_target(locked.raw, target);
    }();
    if (!resolved) return fail(std::move(resolved.error()));

    std::optional<Restriction> only;
    if (paths) {
        auto r = restriction(repo, *resolved, *paths);
        if (!r) return fail(std::move(r.error()));
        only = std::move(*r);
    }
    std::optional<std::vector<std::string>> specs;
    // Copied, since `only` itself moves into the job later.
    if (only) specs = only->pathspecs;
    const WorkerPool& pool = repo.diff_workers();
    // For the work tree a new worker opens its repository and reads the
    // index while git's status runs; against HEAD it reads only the entries
    // that status names, once status has ended (index_slice.cpp).
    std::unique_ptr<WorkerHandle> worker;
    if (is_working_tree(*resolved)) {
        worker = take_idle(pool);
        const auto& wt = std::get<WorkingTreeTarget>(*resolved);
        // A failed start is ignored here, as this worker is only a head start; a second try below
        // reports the failure.
        if (!worker)
            if (auto started = start_thread(
                    location, repo.thread_keeper(),
                    std::holds_alternative<BaseHead>(wt.base) ? IndexWarmUp::entries : IndexWarmUp::whole))
                worker = std::move(*started);
    }
    auto narrowed = working_tree_paths(git, repo, *resolved, options, specs, cancel);
    if (!narrowed) {
        // This worker has had no job yet, so another diff can use it.
        give_back(pool, std::move(worker));
        return fail(std::move(narrowed.error()));
    }

    auto [prepared_tx, prepared_rx] = platform::unbounded_queue<PreparedReply>();
    auto [request_tx, request_rx] = platform::unbounded_queue<PageRequest>();
    auto [batch_tx, batch_rx] = platform::unbounded_queue<BatchReply>();
    // `resolved` is moved from here on, so later steps read job.target. The empty untracked queue
    // and attribute fields are filled in below, before the job is sent.
    DiffJob job{std::move(prepared_tx),
                std::move(request_rx),
                std::move(batch_tx),
                std::move(narrowed->paths),
                std::nullopt,
                std::move(only),
                std::move(*resolved),
                options,
                false,
                {},
                write_ahead,
                &cancel};
    set_attribute_flag(repo, job.target, job);
    std::optional<Sender<UntrackedReply>> untracked_tx;
    // With a list already known, it is queued at once; with status still to run, the sender is
    // kept for later; with neither, the job has no queue and libgit2's walk finds the untracked
    // files.
    if (narrowed->untracked || narrowed->status_beside) {
        auto [tx, rx] = platform::unbounded_queue<UntrackedReply>();
        job.untracked = std::move(rx);
        if (narrowed->untracked) tx.send(UntrackedReply{std::move(*narrowed->untracked)});
        else untracked_tx = std::move(tx);
    }

    if (!worker) worker = take_idle(pool);
    if (!worker) {
        auto started = start_thread(location, repo.thread_keeper());
        if (!started) return fail(std::move(started.error()));
        worker = std::move(*started);
    }
    // A failed send hands the job back in its error, so it can go to a new worker without being
    // rebuilt. This is tried once.
    if (auto sent = worker->jobs.send(std::move(job)); !sent) {
        // That worker has ended; one new one gets the same job.
        auto started = start_thread(location, repo.thread_keeper());
        if (!started) return fail(std::move(started.error()));
        worker = std::move(*started);
        if (!worker->jobs.send(std::move(sent.error()))) return fail(EngineError::other("the diff thread ended early"));
    }
    if (untracked_tx) {
        // Beside the worker's walk of the tracked files. Stopped, the queue
        // closes unsent and the worker answers the stop.
        auto untracked = status_untracked(git, repo, cancel);
        if (untracked) untracked_tx->send(std::move(*untracked));
        // Must come before the wait below: the worker may be blocked on this queue, and with the
        // sender still open after a failed status each side would wait for the other.
        untracked_tx.reset();
    }
    // Two failures are told apart: a queue closed without a reply means the worker dropped the
    // job, while a reply can itself carry the error that prepare met.
    auto reply = prepared_rx.recv();
    if (!reply) return fail(EngineError::other("the diff thread ended early"));
    if (!*reply) return fail(std::move(reply->error()));
    // The producer now owns the worker and gives it back through release.
    return PageProducer(std::move(batch_rx), std::move(request_tx), std::move(worker), pool, page_size, **reply);
}

}  // namespace git_core::diff
