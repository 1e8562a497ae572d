// The status read in-process, for when git cannot be started.
#include "git_core/status/status.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/libgit2/read_again.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"

#include <git2.h>

#include <algorithm>

namespace git_core::status {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::status";
// The flag is looked at on entries 0, 200, 400 and so on, which keeps the check cheap in a long
// list.
constexpr std::size_t kCancelEvery = 200;

git_status_options options_for(const StatusOptions& o) {
    git_status_options opts;
    git_status_init_options(&opts, GIT_STATUS_OPTIONS_VERSION);
    opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    unsigned flags = GIT_STATUS_OPT_SORT_CASE_SENSITIVELY;
    // Asking for ignored files turns untracked ones on as well, as option_args does for git;
    // row_of then takes out the untracked marks that were not wanted.
    if (o.include_untracked || o.include_ignored)
        flags |= GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
    if (o.include_ignored) flags |= GIT_STATUS_OPT_INCLUDE_IGNORED | GIT_STATUS_OPT_RECURSE_IGNORED_DIRS;
    // Renames are looked for between HEAD and the index only, which is why unstaged_kind has no
    // renamed case.
    if (o.renames) flags |= GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
    opts.flags = flags;
    return opts;
}

// The work-tree side is preferred and the new name comes before the old, so a staged rename is
// listed under its new path. The pointer belongs to the status list and must be copied before that
// is freed.
const char* entry_path(const git_status_entry& e) {
    const git_diff_delta* d = e.index_to_workdir ? e.index_to_workdir : e.head_to_index;
    if (!d) return nullptr;
    return d->new_file.path ? d->new_file.path : d->old_file.path;
}

// Whether the stage-0 index entry of the entry's path carries `flag`.
bool index_flag(git_index* index, const git_status_entry& e, unsigned flag) {
    const git_diff_delta* d = e.head_to_index ? e.head_to_index : e.index_to_workdir;
    if (!d || !d->old_file.path) return false;
    size_t at = 0;
    // A prefix search can land on a longer name: looking for lib may find lib.c. The exact
    // comparison below rejects that, and the stage test rejects a path in conflict.
    if (git_index_find_prefix(&at, index, d->old_file.path) != 0) return false;
    const git_index_entry* entry = git_index_get_byindex(index, at);
    if (!entry || std::string_view(entry->path) != d->old_file.path) return false;
    if ((entry->flags & GIT_INDEX_ENTRY_STAGEMASK) != 0) return false;
    return (entry->flags_extended & flag) != 0;
}

// Several bits can be set at once and the first match wins, so a file both renamed and modified in
// the index is shown as renamed.
std::optional<ChangeKind> staged_kind(unsigned s) {
    if (s & GIT_STATUS_INDEX_RENAMED) return ChangeKind::renamed;
    if (s & GIT_STATUS_INDEX_NEW) return ChangeKind::added;
    if (s & GIT_STATUS_INDEX_DELETED) return ChangeKind::deleted;
    if (s & GIT_STATUS_INDEX_TYPECHANGE) return ChangeKind::type_changed;
    if (s & GIT_STATUS_INDEX_MODIFIED) return ChangeKind::modified;
    return std::nullopt;
}

// GIT_STATUS_WT_NEW is left out because row_of reports it through the untracked flag, not as a
// kind.
std::optional<ChangeKind> unstaged_kind(unsigned s) {
    if (s & GIT_STATUS_WT_DELETED) return ChangeKind::deleted;
    if (s & GIT_STATUS_WT_TYPECHANGE) return ChangeKind::type_changed;
    if (s & GIT_STATUS_WT_MODIFIED) return ChangeKind::modified;
    return std::nullopt;
}

// The row of one libgit2 entry, or nothing when the entry gives none.
std::optional<StatusEntry> row_of(const git_status_entry& e, git_index* index, const StatusOptions& o) {
    const char* path = entry_path(e);
    if (!path) return std::nullopt;
    StatusEntry row;
    row.path = lossy_utf8(path);
    unsigned s = e.status;
    // Conflicts are settled first and alone: no staged kind, old path or other flag is filled in
    // beside them.
    if (s & GIT_STATUS_CONFLICTED) {
        row.unstaged = ChangeKind::unmerged;
        row.conflicted = true;
        return row;
    }
    if ((s & GIT_STATUS_INDEX_RENAMED) && e.head_to_index && e.head_to_index->old_file.path)
        row.old_path = lossy_utf8(e.head_to_index->old_file.path);
    row.staged = staged_kind(s);
    row.unstaged = unstaged_kind(s);
    row.untracked = (s & GIT_STATUS_WT_NEW) != 0;
    row.ignored = (s & GIT_STATUS_IGNORED) != 0;

    // The row survives if something else is left to report. A file removed from the index but
    // still on disk has both INDEX_DELETED and WT_NEW, and stays as a staged deletion.
    if (!o.include_untracked && row.untracked) {
        row.untracked = false;
        if (!row.staged && !row.unstaged && !row.ignored) return std::nullopt;
    }
    // An intent-to-add entry has no staged content yet, so its addition is moved to the unstaged
    // side, replacing whatever kind stood there.
    if (row.staged == ChangeKind::added && index_flag(index, e, GIT_INDEX_ENTRY_INTENT_TO_ADD)) {
        row.staged.reset();
        row.unstaged = ChangeKind::added;
        return row;
    }
    // A skip-worktree file is meant to be missing from disk, so its absence is no deletion. A
    // staged change to it is still reported.
    if (row.unstaged == ChangeKind::deleted && index_flag(index, e, GIT_INDEX_ENTRY_SKIP_WORKTREE)) {
        if (!row.staged) return std::nullopt;
        row.unstaged.reset();
    }
    return row;
}

}  // namespace

Result<std::vector<StatusEntry>> list_libgit2(const Repository& repo, const StatusOptions& options,
                                              const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "list_libgit2");
    auto locked = repo.lock();
    git_status_options opts = options_for(options);
    // Done before the costly work, so a HEAD whose commit cannot be loaded is reported as that and
    // not as a general status failure.
    if (auto head = check_head_commit(locked.raw); !head) return fail(std::move(head.error()));
    // The index read whole first, and not read again by the status.
    git2::Index index;
    if (git2::read_index_again_while_changing(locked.raw, index.out()) != 0)
        return fail(EngineError::other(git2::last_message()));
    // Without this flag the status could reload the index after the read above.
    opts.flags |= GIT_STATUS_OPT_NO_REFRESH;
    git2::StatusList list;
    if (git2::read_again_while_changing([&] { return git_status_list_new(list.out(), locked.raw, &opts); }) != 0)
        return fail(EngineError::other(git2::last_message()));

    std::size_t count = git_status_list_entrycount(list.get());
    std::vector<StatusEntry> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const git_status_entry* e = git_status_byindex(list.get(), i);
        if (!e) break;
        if (i % kCancelEvery == 0 && cancel.load()) return fail(Cancelled{});
        // An entry with neither delta has no path to show.
        if (!e->head_to_index && !e->index_to_workdir) continue;
        if (auto row = row_of(*e, index.get(), options)) rows.push_back(std::move(*row));
    }
    // Sorts by the converted paths that the rows carry, not by the raw ones. No merging follows,
    // as libgit2 puts the staged, unstaged and untracked state of a path in one entry.
    std::sort(rows.begin(), rows.end(), [](const StatusEntry& a, const StatusEntry& b) { return a.path < b.path; });
    return rows;
}

}  // namespace git_core::status
