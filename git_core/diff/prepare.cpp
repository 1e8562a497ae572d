// A job's whole libgit2 diff, computed once on the worker: the target's
// diff, rename detection, staged counterparts, display order, restriction.
#include "git_core/diff/internal.hpp"
#include "git_core/libgit2/read_again.hpp"

#include "platform/log.hpp"

#include <limits>
#include <unordered_map>

namespace git_core::diff {

namespace {

std::string key_path(const char* p) { return p ? std::string(p) : std::string(); }

struct StagedKey {
    std::optional<std::string> old_path, new_path;
    std::optional<ChangeKind> kind;
    bool operator==(const StagedKey&) const = default;
};
struct StagedKeyHash {
    std::size_t operator()(const StagedKey& k) const {
        std::hash<std::string> h;
        std::size_t x = k.old_path ? h(*k.old_path) : 1;
        x = x * 31 + (k.new_path ? h(*k.new_path) : 2);
        return x * 31 + (k.kind ? static_cast<std::size_t>(*k.kind) + 3 : 0);
    }
};

StagedKey staged_key(const git_diff_delta& d) {
    StagedKey k;
    if (d.old_file.path) k.old_path = d.old_file.path;
    if (d.new_file.path) k.new_path = d.new_file.path;
    k.kind = kind_of_status(d.status);
    return k;
}

using PathSet = std::unordered_set<std::string>;

bool untouched_in_work_tree(const PathSet& set, const git_diff_delta& d) {
    if (set.empty()) return true;
    if (d.old_file.path && set.contains(d.old_file.path)) return false;
    return !(d.new_file.path && set.contains(d.new_file.path));
}

// Exhaustive, as `git diff -l0`: every deleted file may be weighed against
// every added one.
Result<void> find_renames(git_repository* repo, Deltas& deltas, const DiffJob& job) {
    return find_renames(repo, deltas, job.options.similarity, job.cancel, is_working_tree(job.target));
}

struct Computed {
    Diff main;
    std::optional<WorkingTreeDiff> parts;  // a working-tree diff with unstaged changes
    std::vector<std::string> untracked;    // untracked files beside `main`'s deltas
};

// A work-tree target's diff from `base` through the index: the combined diff
// and its parts when the work tree has changes, the staged diff otherwise.
Result<Computed> through_index(git_repository* repo, const DiffJob& job, const git_tree* base,
                               const std::optional<std::vector<std::string>>& staged) {
    const DiffOptions& opt = job.options;
    auto wt = working_tree_diff(repo, base, opt.context, opt.ignore_whitespace, staged, job.paths, job.cancel);
    if (!wt) return fail(std::move(wt.error()));
    Computed out;
    if (!wt->combined.get()) {
        out.main = std::move(wt->staged);
    } else {
        out.main = std::move(wt->combined);
        out.parts = std::move(*wt);
    }
    return out;
}

// A commit against its first parent (against nothing for a root commit).
Result<Diff> commit_diff(git_repository* repo, const CommitTarget& target, const git_diff_options& options) {
    auto commit = commit_of(repo, target.hash);
    if (!commit) return fail(std::move(commit.error()));
    std::optional<Tree> old_tree;
    if (git_commit_parentcount(commit->get()) > 0) {
        const git_oid* pid = git_commit_parent_id(commit->get(), 0);
        git2::Commit parent;
        if (int rc = git_commit_lookup(parent.out(), repo, pid); rc != 0)
            return fail(git2::object_error(oid_text(*pid), rc));
        auto t = commit_tree(parent.get());
        if (!t) return fail(std::move(t.error()));
        old_tree = std::move(*t);
    }
    auto new_tree = commit_tree(commit->get());
    if (!new_tree) return fail(std::move(new_tree.error()));
    return tree_to_tree(repo, old_tree ? old_tree->get() : nullptr, new_tree->get(), options);
}

Result<Diff> commits_diff(git_repository* repo, const CommitsTarget& target, const git_diff_options& options) {
    auto from = commit_of(repo, target.from);
    if (!from) return fail(std::move(from.error()));
    auto to = commit_of(repo, target.to);
    if (!to) return fail(std::move(to.error()));
    auto old_tree = commit_tree(from->get());
    if (!old_tree) return fail(std::move(old_tree.error()));
    auto new_tree = commit_tree(to->get());
    if (!new_tree) return fail(std::move(new_tree.error()));
    return tree_to_tree(repo, old_tree->get(), new_tree->get(), options);
}

Result<Computed> head_to_work_tree(git_repository* repo, const DiffJob& job) {
    auto head = head_tree(repo);
    if (!head) return fail(std::move(head.error()));
    return through_index(repo, job, *head ? (*head)->get() : nullptr, job.paths);
}

Result<Computed> only_main(Result<Diff> diff) {
    if (!diff) return fail(std::move(diff.error()));
    return Computed{std::move(*diff), std::nullopt, {}};
}

constexpr std::uint32_t kUntrackedFlags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS |
                                          GIT_DIFF_SHOW_UNTRACKED_CONTENT;

Result<Diff> diff_index_to_work_tree(git_repository* repo, git_index* index, const git_diff_options& options) {
    Diff diff;
    if (git2::read_again_while_changing([&] { return git_diff_index_to_workdir(diff.out(), repo, index, &options); }) !=
        0)
        return fail(EngineError::other(git2::last_message()));
    return diff;
}

// The untracked files git's status named joined to the diff of the tracked
// ones: the files git stores as they are stay beside it, for their records
// to be made from their bytes; libgit2 lists the rest (nested repositories,
// files an attribute or a line-ending setting reaches) as its walk would.
Result<Computed> join_untracked(git_repository* repo, git_index* index, git_diff_options options, Diff tracked,
                                UntrackedList list) {
    AttributeFolders attributes(repo, index);
    Computed out;
    std::vector<std::string> walked = std::move(list.folders);
    for (auto& f : list.files) (attributes.stored_as_is(f) ? out.untracked : walked).push_back(std::move(f));
    if (walked.empty()) {
        out.main = std::move(tracked);
        return out;
    }
    sort_paths(walked);
    Pathspec holder;
    set_literal_pathspec(options, holder, walked);
    options.flags |= kUntrackedFlags;
    auto with_untracked = diff_index_to_work_tree(repo, index, options);
    if (!with_untracked) return fail(std::move(with_untracked.error()));
    // Merged onto the diff that shows untracked contents, so that their patches have them.
    if (git_diff_merge(with_untracked->get(), tracked.get()) != 0)
        return fail(EngineError::other(git2::last_message()));
    out.main = std::move(*with_untracked);
    return out;
}

// The index against the work tree, untracked files included: found by
// libgit2's walk, or named by git's status when the job takes them from it
// (the plan may still be waiting for it while the tracked files are diffed).
Result<Computed> index_to_work_tree(git_repository* repo, DiffJob& job, git_diff_options options) {
    Pathspec holder;
    if (job.paths) set_literal_pathspec(options, holder, *job.paths);
    Index index;
    if (git2::read_index_again_while_changing(repo, index.out()) != 0)
        return fail(EngineError::other(git2::last_message()));
    git_diff_options walk = options;
    walk.flags |= kUntrackedFlags;
    if (!job.untracked) return only_main(diff_index_to_work_tree(repo, index.get(), walk));
    auto tracked = diff_index_to_work_tree(repo, index.get(), options);
    if (!tracked) return fail(std::move(tracked.error()));
    auto list = job.untracked->recv();
    if (!list) return fail(Cancelled{});
    if (!*list) return only_main(diff_index_to_work_tree(repo, index.get(), walk));
    git_diff_options bare = base_options(job.options.context, job.options.ignore_whitespace, job.cancel);
    return join_untracked(repo, index.get(), bare, std::move(*tracked), std::move(**list));
}

// The staged side (base to index) takes the restriction's pathspecs when they
// are literal; with narrowed paths, those paths and every path where HEAD and
// the base differ.
Result<Computed> revision_to_work_tree(git_repository* repo, const DiffJob& job, const BaseRevision& base,
                                       bool only_usable) {
    auto base_commit = commit_of(repo, base.rev);
    if (!base_commit) return fail(std::move(base_commit.error()));
    auto base_tree = commit_tree(base_commit->get());
    if (!base_tree) return fail(std::move(base_tree.error()));
    auto head = head_tree(repo);
    if (!head) return fail(std::move(head.error()));
    std::optional<std::vector<std::string>> staged;
    if (job.only && only_usable) {
        staged = job.only->pathspecs;
    } else if (job.paths && *head) {
        auto cp = changed_paths(repo, (*head)->get(), base_tree->get(), *job.paths);
        if (!cp) return fail(std::move(cp.error()));
        staged = std::move(*cp);
    }
    return through_index(repo, job, base_tree->get(), staged);
}

Result<Diff> head_to_index(git_repository* repo, const DiffJob& job, git_diff_options options, bool only_usable) {
    auto head = head_tree(repo);
    if (!head) return fail(std::move(head.error()));
    Pathspec holder;
    if (job.only && only_usable) set_literal_pathspec(options, holder, job.only->pathspecs);
    Index index;
    if (git2::read_index_again_while_changing(repo, index.out()) != 0)
        return fail(EngineError::other(git2::last_message()));
    Diff diff;
    if (git_diff_tree_to_index(diff.out(), repo, *head ? (*head)->get() : nullptr, index.get(), &options) != 0)
        return fail(EngineError::other(git2::last_message()));
    return diff;
}

Result<Computed> compute(git_repository* repo, DiffJob& job, bool only_usable) {
    git_diff_options options = base_options(job.options.context, job.options.ignore_whitespace, job.cancel);
    if (const auto* c = std::get_if<CommitTarget>(&job.target)) return only_main(commit_diff(repo, *c, options));
    if (const auto* cs = std::get_if<CommitsTarget>(&job.target)) return only_main(commits_diff(repo, *cs, options));
    if (const auto* wt = std::get_if<WorkingTreeTarget>(&job.target)) {
        if (std::holds_alternative<BaseHead>(wt->base)) return head_to_work_tree(repo, job);
        if (std::holds_alternative<BaseIndex>(wt->base)) return index_to_work_tree(repo, job, options);
        return revision_to_work_tree(repo, job, std::get<BaseRevision>(wt->base), only_usable);
    }
    return only_main(head_to_index(repo, job, options, only_usable));
}

// Both paths of every delta of `diff`.
PathSet paths_of(const git_diff* diff) {
    PathSet paths;
    for (std::size_t i = 0, n = git_diff_num_deltas(diff); i < n; ++i) {
        const git_diff_delta* d = git_diff_get_delta(diff, i);
        if (d->old_file.path) paths.insert(d->old_file.path);
        if (d->new_file.path) paths.insert(d->new_file.path);
    }
    return paths;
}

// Renames in the staged diff, looked for only when a combined rename can be
// stood for by a staged delta.
Result<void> find_staged_renames(git_repository* repo, const Deltas& combined, Deltas& staged, const PathSet& work_tree,
                                 const DiffJob& job) {
    for (std::size_t i = 0, n = combined.size(); i < n; ++i) {
        const git_diff_delta* d = combined.at(i);
        if (d && d->status == GIT_DELTA_RENAMED && untouched_in_work_tree(work_tree, *d)) {
            // The staged side's added files are in the store.
            return find_renames(repo, staged, job.options.similarity, job.cancel, false);
        }
    }
    return {};
}

std::optional<std::vector<std::optional<std::size_t>>> match_staged(const Deltas& combined, const Deltas& staged,
                                                                    const PathSet& work_tree) {
    std::unordered_map<StagedKey, std::size_t, StagedKeyHash> table;
    for (std::size_t i = 0, m = staged.size(); i < m; ++i)
        if (const git_diff_delta* d = staged.at(i)) table[staged_key(*d)] = i;
    std::size_t n = combined.size();
    std::vector<std::optional<std::size_t>> matches(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const git_diff_delta* d = combined.at(i);
        if (!d) continue;
        if (!untouched_in_work_tree(work_tree, *d)) continue;
        if (auto it = table.find(staged_key(*d)); it != table.end()) {
            matches[i] = it->second;
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return std::optional(std::move(matches));
}

// Per delta of the combined diff: the staged delta that stands for it when
// the work tree did not touch its paths.
Result<std::optional<std::vector<std::optional<std::size_t>>>> staged_counterparts(
    git_repository* repo, const DiffJob& job, const Deltas& combined, Deltas& staged, const git_diff* unstaged) {
    if (!staged.diff()) return std::nullopt;
    PathSet work_tree = paths_of(unstaged);
    if (job.options.renames)
        if (auto r = find_staged_renames(repo, combined, staged, work_tree, job); !r) return fail(std::move(r.error()));
    return match_staged(combined, staged, work_tree);
}

bool only_is_literal(const Restriction& only) {
    for (const auto& p : only.pathspecs)
        if (!literal_safe(p, true)) return false;
    return true;
}

// The deltas in display order (by path), only those of the restriction.
std::vector<std::size_t> display_order(const Deltas& deltas, const std::optional<Restriction>& only) {
    std::size_t n = deltas.size();
    std::vector<std::string> keys(n);
    for (std::size_t i = 0; i < n; ++i)
        if (const git_diff_delta* d = deltas.at(i))
            keys[i] = key_path(d->new_file.path ? d->new_file.path : d->old_file.path);
    std::vector<std::size_t> order = sort_deltas(keys);
    std::vector<std::size_t> kept;
    kept.reserve(order.size());
    for (std::size_t i : order) {
        const git_diff_delta* d = deltas.at(i);
        if (d && (!only || delta_in_restriction(*d, *only))) kept.push_back(i);
    }
    return kept;
}

bool same_content(const git_diff_delta& d) {
    return git_oid_equal(&d.old_file.id, &d.new_file.id) && !git_oid_is_zero(&d.old_file.id) &&
           mode_type(d.old_file.mode) != ModeType::gitlink && mode_type(d.new_file.mode) != ModeType::gitlink;
}

// The renames of equal contents that no attribute file reaches: they show no
// lines, and their blob alone says whether they are binary.
std::unordered_set<std::size_t> unchanged_renames(const Deltas& main, const Prepared& p) {
    std::unordered_set<std::size_t> out;
    for (std::size_t i = 0, n = main.size(); i < n; ++i) {
        if (!main.paired(i)) continue;
        const git_diff_delta* d = main.at(i);
        if (!same_content(*d)) continue;
        if (p.attributes.stored_as_is(d->old_file.path) && p.attributes.stored_as_is(d->new_file.path)) out.insert(i);
    }
    return out;
}

// The untracked files of a list without hunks that git stores as they are:
// their records are made ahead by reader threads.
std::unique_ptr<UntrackedRows> untracked_rows(git_repository* repo, const Prepared& p) {
    const char* workdir = git_repository_workdir(repo);
    if (p.hunks || !p.index_base || !workdir) return nullptr;
    std::vector<UntrackedRows::Item> items;
    for (std::size_t i = 0; i < p.order.size(); ++i) {
        const git_diff_delta* d = p.main.at(p.order[i]);
        if (!d || d->status != GIT_DELTA_UNTRACKED || !d->new_file.path) continue;
        ModeType type = mode_type(d->new_file.mode);
        if ((type == ModeType::blob || type == ModeType::executable) && p.attributes.stored_as_is(d->new_file.path))
            items.push_back({i, d});
    }
    if (items.empty()) return nullptr;
    return std::make_unique<UntrackedRows>(workdir, std::move(items), p.write_ahead);
}

Result<Prepared> prepare_state(git_repository* repo, DiffJob& job) {
    bool only_usable = job.only && only_is_literal(*job.only);
    auto computed = compute(repo, job, only_usable);
    if (!computed) return fail(std::move(computed.error()));
    Computed& c = *computed;
    bool working_tree = is_working_tree(job.target);
    Deltas main(std::move(c.main));
    main.add_untracked(std::move(c.untracked));
    if (job.options.renames)
        if (auto r = find_renames(repo, main, job); !r) return fail(std::move(r.error()));

    Prepared p;
    if (c.parts) {
        Deltas staged(std::move(c.parts->staged));
        auto matches = staged_counterparts(repo, job, main, staged, c.parts->unstaged.get());
        if (!matches) return fail(std::move(matches.error()));
        if (*matches) {
            p.staged_counterparts = std::move(**matches);
            p.staged = std::move(staged);
        }
    }
    p.order = display_order(main, job.only);
    bool index_target = std::holds_alternative<IndexTarget>(job.target);
    if (working_tree || index_target) {
        if (git_repository_index(p.index.out(), repo) != 0) return fail(EngineError::other(git2::last_message()));
    }
    p.attributes = AttributeFolders(repo, p.index.get());
    p.working_tree = working_tree;
    p.unchanged_renames = unchanged_renames(main, p);
    p.main = std::move(main);
    if (const auto* wt = std::get_if<WorkingTreeTarget>(&job.target))
        p.index_base = std::holds_alternative<BaseIndex>(wt->base);
    p.attribute_flag = job.attribute_flag_work ? job.attribute_flag_work(repo) : job.attribute_flag;
    // Records sent without hunks have no lines to mark: the spans would be made to be thrown away.
    p.intra_line = job.options.intra_line && job.options.hunks;
    p.ignore_whitespace = job.options.ignore_whitespace;
    p.hunks = job.options.hunks;
    p.context = job.options.context;
    p.write_ahead = job.write_ahead;
    p.untracked = untracked_rows(repo, p);
    return p;
}

}  // namespace

std::optional<Prepared> prepare(git_repository* repo, DiffJob& job, const IndexFile* index_file) {
    const auto* wt = std::get_if<WorkingTreeTarget>(&job.target);
    bool slice = index_file && wt && std::holds_alternative<BaseHead>(wt->base) && job.paths &&
                 use_index_slice(repo, *index_file, *job.paths);
    Result<Prepared> state = [&] {
        platform::log::Span span(kTarget, "prepare",
                                 {{"paths", job.paths ? std::to_string(job.paths->size()) : std::string()},
                                  {"only", job.only ? std::to_string(job.only->pathspecs.size()) : std::string()}});
        return prepare_state(repo, job);
    }();
    // A step that stopped on the flag answers with the stop, whatever libgit2 said.
    if (!state && job.cancel && job.cancel->load()) state = fail(Cancelled{});
    if (!state) {
        if (slice) drop_index_slice(repo);
        job.prepared.send(std::unexpected(std::move(state.error())));
        return std::nullopt;
    }
    state->index_slice = slice;
    if (!job.prepared.send(static_cast<std::uint64_t>(state->order.size()))) {
        if (slice) drop_index_slice(repo);
        return std::nullopt;
    }
    return std::move(*state);
}

}  // namespace git_core::diff
