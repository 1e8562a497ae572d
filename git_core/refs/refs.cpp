/*
 * Turns references into rows and hands them to a callback as they become ready: local branches,
 * remote branches and tags, then stashes, and HEAD last. One RefFiles, loaded before any row is
 * made, serves the worktree map, the rows, the tracking counts, the stashes and HEAD. Errors and
 * cancellation can come after rows have gone out, so a receiver of single rows must cope with a
 * partial listing; the collecting variant drops what it gathered.
 */
#include "git_core/refs/refs.hpp"

#include "git_core/libgit2/error_kind.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/worktrees/worktrees.hpp"
#include "git_core/stash/list.hpp"
#include "git_core/walk/merge_bases.hpp"
#include "git_core/walk/ref_files.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"

#include <algorithm>

namespace git_core::refs {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::refs";

struct Classified {
    RefKind kind;
    // Bytes to cut off the full name: 11 turns "refs/heads/main" into "main".
    std::size_t prefix;
};

// Other names, such as refs/notes/ or refs/stash, make no row here; stash rows are built from the
// reflog instead.
std::optional<Classified> classify(std::string_view name) {
    if (name.starts_with("refs/heads/")) return Classified{RefKind::local_branch, 11};
    if (name.starts_with("refs/remotes/")) return Classified{RefKind::remote_branch, 13};
    if (name.starts_with("refs/tags/")) return Classified{RefKind::tag, 10};
    return std::nullopt;
}

// The current branch's full name; nothing when HEAD is detached.
Result<std::optional<std::string>> current_branch(git_repository* repo) {
    git2::Reference head;
    // The look-up does not follow HEAD, so a branch without a commit still gives its name.
    if (git_reference_lookup(head.out(), repo, "HEAD") != 0) return fail(EngineError::other(git2::last_message()));
    if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC) return std::optional<std::string>();
    std::string target = git_reference_symbolic_target(head.get());
    // This fails the whole listing, whereas a reference with such a name is merely skipped in
    // reference_row.
    if (!is_valid_utf8(target)) return fail(EngineError::other("HEAD names a branch that is not valid UTF-8"));
    return std::optional<std::string>(std::move(target));
}

// Full branch name -> the path of the worktree whose HEAD names it.
Result<std::unordered_map<std::string, std::string>> branch_worktrees(git_repository* repo,
                                                                      const cli::ReadCancelFlag& cancel,
                                                                      const RefFiles& files) {
    auto rows = worktrees::list_entries(repo, cancel, &files);
    if (!rows) return fail(std::move(rows.error()));
    std::unordered_map<std::string, std::string> map;
    for (auto& w : *rows) {
        if (!w.branch || w.bare) continue;
        // Brings both spellings to one key: "topic" becomes "refs/heads/topic", and a name already
        // under refs/ stays as it is.
        std::string key = w.branch->size() >= 5 && w.branch->starts_with("refs/") ? *w.branch
                                                                                  : "refs/heads/" + *w.branch;
        // Does not overwrite: when two worktrees name the same branch, the first one listed keeps
        // it.
        map.emplace(std::move(key), w.path);
    }
    return map;
}

Ref row_from(std::string full_name, const Classified& c, const RefTarget& t) {
    Ref row;
    // Must come before the next line, which moves the full name away.
    row.name = full_name.substr(c.prefix);
    row.full_name = std::move(full_name);
    row.kind = c.kind;
    row.target = oid_text(t.target);
    row.committed_at = t.committed_at;
    row.message = t.message;
    return row;
}

}  // namespace

std::string_view ref_kind_name(RefKind kind) {
    switch (kind) {
        case RefKind::local_branch: return "local-branch";
        case RefKind::remote_branch: return "remote-branch";
        case RefKind::tag: return "tag";
        case RefKind::stash: return "stash";
        case RefKind::head: return "head";
    }
    // Reached only by a value outside the enum, which the switch lets through.
    return "head";
}

// Walks the stash reflog from its newest entry, index 0, and numbers the rows as it goes. A
// repository without a stash reflog gives an empty list, not an error.
Result<std::vector<Ref>> stash_rows(git_repository* repo, const cli::ReadCancelFlag& cancel, const RefFiles* files) {
    auto reflog = stash::list(repo, files);
    if (!reflog) return fail(std::move(reflog.error()));
    std::vector<Ref> rows;
    if (!*reflog) return rows;
    git_reflog* log = (*reflog)->get();
    std::size_t count = git_reflog_entrycount(log);
    std::size_t number = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const git_reflog_entry* entry = git_reflog_entry_byindex(log, i);
        if (!entry) break;
        const git_signature* who = git_reflog_entry_committer(entry);
        // Skipped before a number is taken, so the entry behind it moves up: if entry 0 has time
        // zero, entry 1 becomes stash@{0}.
        if (who && who->when.time == 0) continue;
        if (cancel.load()) return fail(Cancelled{});
        // Taken before the commit is looked up, so a stash with a missing commit still uses its
        // number. With the second of three missing, the rows are stash@{0} and stash@{2}.
        std::size_t n = number++;
        const git_oid* id = git_reflog_entry_id_new(entry);
        git2::Object obj;
        int rc = git_object_lookup(obj.out(), repo, id, GIT_OBJECT_COMMIT);
        if (rc != 0) {
            // Saved at once, since the libgit2 calls below may replace the last error.
            Git2Failure failure = Git2Failure::last(rc);
            if (rc == GIT_ENOTFOUND) {
                git2::Odb odb;
                // libgit2 also answers GIT_ENOTFOUND when the object exists but is no commit. Only
                // an id absent from the object database is skipped; an object of another type, or
                // a database that cannot be opened, fails the listing.
                if (git_repository_odb(odb.out(), repo) == 0 && !git_odb_exists(odb.get(), id)) {
                    platform::log::event(kTarget, platform::log::Level::warn,
                                         "ignoring a stash whose commit is missing", {{"object", oid_text(*id)}});
                    continue;
                }
            }
            return fail(git2::object_error(oid_text(*id), failure));
        }
        Ref row;
        row.name = "stash@{" + std::to_string(n) + "}";
        row.full_name = "refs/stash";
        row.kind = RefKind::stash;
        row.target = oid_text(*id);
        // The cast holds because the look-up asked for a commit.
        row.committed_at = static_cast<std::int64_t>(git_commit_time(reinterpret_cast<const git_commit*>(obj.get())));
        // A message that is not UTF-8 leaves the field unset and keeps the row.
        if (const char* message = git_reflog_entry_message(entry); message && is_valid_utf8(message))
            row.message = message;
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<std::optional<Ref>> head_row(git_repository* repo, const RefFiles* files) {
    git2::Reference head;
    if (git_reference_lookup(head.out(), repo, "HEAD") != 0) return fail(EngineError::other(git2::last_message()));
    // HEAD's branch from the files already read where they tell: libgit2's
    // resolving of a packed one would load the whole of packed-refs.
    RefLookup found;
    if (files && git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC)
        found = files->find(git_reference_symbolic_target(head.get()));
    // HEAD names a branch that does not exist, as before a repository's first commit: no row and
    // no error.
    if (found.kind == RefLookup::Kind::absent) return std::optional<Ref>();
    auto target = found.kind == RefLookup::Kind::direct ? read_target(repo, &found.id, "HEAD")
                                                        : ref_target(repo, head.get());
    if (!target) return fail(std::move(target.error()));
    if (!*target) return std::optional<Ref>();
    Ref row;
    row.name = "HEAD";
    row.full_name = "HEAD";
    row.kind = RefKind::head;
    row.target = oid_text((*target)->target);
    row.committed_at = (*target)->committed_at;
    row.message = (*target)->message;
    row.is_current = true;
    return std::optional<Ref>(std::move(row));
}

namespace {

// The row of one reference; nothing for a name that makes none.
Result<std::optional<Ref>> reference_row(git_repository* repo, const RefFile& file, TargetCache& cache) {
    std::string_view name = file.name;
    if (!is_valid_utf8(name)) {
        platform::log::event(kTarget, platform::log::Level::debug, "skipping a ref whose name is not UTF-8",
                             {{"error", "invalid utf-8 in " + lossy_utf8(name)}});
        return std::optional<Ref>();
    }
    auto c = classify(name);
    if (!c) return std::optional<Ref>();
    Result<std::optional<RefTarget>> target = std::optional<RefTarget>();
    if (file.symbolic.empty()) {
        target = cache.target(file.id, name);
    } else {
        // A symbolic remote reference, typically refs/remotes/origin/HEAD, stands for another
        // branch and makes no row of its own.
        if (c->kind == RefKind::remote_branch) return std::optional<Ref>();
        git2::Reference ref;
        // libgit2 needs a terminated string, which a string_view does not promise.
        std::string full(name);
        if (git_reference_lookup(ref.out(), repo, full.c_str()) != 0)
            return fail(EngineError::other(git2::last_message()));
        target = ref_target(repo, ref.get());
    }
    if (!target) return fail(std::move(target.error()));
    // A reference without a usable target is left out, and the listing goes on.
    if (!*target) return std::optional<Ref>();
    return std::optional<Ref>(row_from(std::string(name), *c, **target));
}

}  // namespace

Result<void> list_each(const Repository& repository, const cli::ReadCancelFlag& cancel,
                       const std::function<void(Ref&&)>& row, const std::function<void(std::size_t)>& expect) {
    platform::log::Span span(kTarget, "list");
    // `locked` lives until the function returns, so the callbacks run while it is held.
    auto locked = repository.lock();
    git_repository* repo = locked.raw;
    if (cancel.load()) return fail(Cancelled{});
    auto current = current_branch(repo);
    if (!current) return fail(std::move(current.error()));
    auto files = RefFiles::load(repo, cancel);
    if (!files) return fail(std::move(files.error()));
    auto worktree_of = branch_worktrees(repo, cancel, *files);
    if (!worktree_of) return fail(std::move(worktree_of.error()));
    // A hint, not a promise: the extra one allows for HEAD, but some references make no row and
    // stashes can add several.
    if (expect) expect(files->size() + 1);

    // The references come in name order, so the local branches come first:
    // they wait for their tracking counts, every later row goes out at once.
    std::vector<Ref> branches;
    // A job holds its branch's index, not a pointer, because `branches` may move its rows while it
    // grows.
    std::vector<TrackingJob> jobs;
    bool tracked = false;
    auto send_branches = [&]() -> Result<void> {
        // Set before the counting, so the branches are sent at most once.
        tracked = true;
        auto counts = track_branches(repo, jobs, cancel, &*files, repository.mapped_files().get());
        if (!counts) return fail(std::move(counts.error()));
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            // The counts come in the order of the jobs, so entry i belongs to the branch at
            // jobs[i].position.
            Ref& r = branches[jobs[i].position];
            r.upstream = std::move((*counts)[i].upstream);
            r.ahead = (*counts)[i].ahead;
            r.behind = (*counts)[i].behind;
        }
        for (Ref& r : branches) row(std::move(r));
        branches = {};
        return {};
    };
    TargetCache cache(repo, repository.mapped_files().get());
    auto listed = files->each([&](const RefFile& file) -> Result<void> {
        if (cancel.load()) return fail(Cancelled{});
        auto made = reference_row(repo, file, cache);
        if (!made) return fail(std::move(made.error()));
        if (!*made) return {};
        Ref& r = **made;
        // The first row of another kind releases the waiting branches. For main, topic and
        // origin/main, the third sends the first two with their counts and then itself. A local
        // branch that came later would be queued and never sent, so this relies on the name order.
        if (r.kind != RefKind::local_branch) {
            if (!tracked)
                if (auto ok = send_branches(); !ok) return ok;
            row(std::move(r));
            return {};
        }
        // With a detached HEAD `current` is empty and no branch is marked.
        r.is_current = *current && **current == r.full_name;
        if (auto w = worktree_of->find(r.full_name); w != worktree_of->end()) r.worktree = w->second;
        // The index is read before the push below, so it is the place this row is about to take.
        // The target's text is then parsed back into the job's id.
        jobs.push_back({r.full_name, branches.size(), git_oid{}});
        git_oid_fromstrn(&jobs.back().target, r.target.data(), r.target.size());
        branches.push_back(std::move(r));
        return {};
    });
    if (!listed) return listed;
    // Needed when no remote branch or tag followed to release the branches.
    if (!tracked)
        if (auto ok = send_branches(); !ok) return ok;

    auto stashes = stash_rows(repo, cancel, &*files);
    if (!stashes) return fail(std::move(stashes.error()));
    for (auto& s : *stashes) row(std::move(s));
    auto head = head_row(repo, &*files);
    if (!head) return fail(std::move(head.error()));
    if (*head) row(std::move(**head));
    return {};
}

// Gathers the streamed rows in their order; after a failure only the error is returned, never a
// partial list.
Result<std::vector<Ref>> list(const Repository& repository, const cli::ReadCancelFlag& cancel) {
    std::vector<Ref> rows;
    auto ok = list_each(repository, cancel, [&](Ref&& r) { rows.push_back(std::move(r)); });
    if (!ok) return fail(std::move(ok.error()));
    return rows;
}

Result<std::string> merge_base(const Repository& repository, std::string_view a, std::string_view b,
                               const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "merge_base", {{"a", a}, {"b", b}});
    // Both names are resolved before the walk, so one that cannot be resolved fails without any
    // history being read for the base.
    auto pair = resolve::pair(repository, a, b);
    if (!pair) return fail(std::move(pair.error()));
    auto base = walk::merge_base(repository, *pair, a, b, cancel);
    if (!base) return fail(std::move(base.error()));
    return oid_text(*base);
}

}  // namespace git_core::refs
