#include "git_core/sides/restore_conflicts.hpp"

#include "git_core/cli/path_list.hpp"
#include "git_core/sides/index_stages.hpp"

#include <git2/repository.h>

#include <fmt/format.h>

namespace git_core::sides {

namespace {

using Paths = std::vector<std::string>;

bool is_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

void literal_paths_step(cli::GitSteps& steps, std::string_view verb, std::string_view option, const Paths& paths) {
    if (paths.empty()) return;
    steps.run({"--literal-pathspecs", std::string(verb), std::string(option), "--pathspec-from-file=-",
               "--pathspec-file-nul"},
              cli::nul_list(paths));
}

// One "--index-info" line: `stage` 0 with a zero id removes the path's entry.
std::string index_line(const StageEntry& entry, std::size_t stage, const std::string& path) {
    return fmt::format("{} {} {}\t{}", entry.mode, entry.id, stage, path) + '\0';
}

// The stages of each record go back into the index as they are, replacing
// the resolved entry.
std::string index_info(const std::string& path, const Stages& stages) {
    std::string records = index_line({"0", std::string(40, '0')}, 0, path);
    for (std::size_t slot = 0; slot < stages.slots.size(); ++slot)
        if (const auto& entry = stages.slots[slot]) records += index_line(*entry, slot + 1, path);
    return records;
}

// How the resolved paths come back from their resolve-undo records.
struct Undo {
    std::string index_records;  // for "update-index --index-info"
    Paths merged;               // for "checkout -m", once the records are in
};

// The index keeps a resolve-undo record of every conflict resolved while
// the operation runs. "checkout -m" brings back a path whose record has both
// sides, rewrites its file and uses the record up, as for a conflict
// resolved by "git add"; it matches its paths against the index, so a path
// the resolution deleted first gets an entry again (our side, which the
// record replaces). It refuses a path one side lacks (and would merge a
// submodule), whose recorded stages are written back instead. Nothing
// touches a path without a record, which held no conflict git remembers
// ("update-index --unresolve" would make one up from HEAD and MERGE_HEAD and
// the checkout would write markers over the file), nor one whose place a
// folder, or a file where its folder was, now takes: writing it would drop
// those entries. Such paths answer as gone.
Undo plan_undo(const StageMap& records, const std::set<std::string>& in_index, const Paths& restore) {
    Undo undo;
    for (const auto& path : restore) {
        auto found = records.find(path);
        if (found == records.end() || place_taken(in_index, path)) continue;
        const Stages& stages = found->second;
        if (!stages.ours() || !stages.theirs() || stages.has_submodule()) {
            undo.index_records += index_info(path, stages);
            continue;
        }
        if (!in_index.contains(path)) undo.index_records += index_line(*stages.ours(), 0, path);
        undo.merged.push_back(path);
    }
    return undo;
}

struct Groups {
    Paths ours, theirs;
    std::optional<std::string> gone;
};

// The files left to write: those of paths one side lacks, whose stages went
// back into the index without touching the work tree. A path with both sides
// came back through "checkout -m", which wrote its file already.
Groups sort_restored(const StageMap& after, const Paths& restore) {
    Groups groups;
    for (const auto& path : restore) {
        auto found = after.find(path);
        if (found == after.end()) {
            if (!groups.gone) groups.gone = path;
            continue;
        }
        const Stages& stages = found->second;
        if (stages.has_submodule() || (stages.ours() && stages.theirs())) continue;
        if (stages.ours()) groups.ours.push_back(path);
        else if (stages.theirs()) groups.theirs.push_back(path);
    }
    return groups;
}

Result<void> bring_back(const cli::GitProgram& git, const Repository& repo, const Paths& restore,
                        const cli::CancelFlag& cancel) {
    auto records = resolve_undo_stages(git, repo.root(), cancel);
    if (!records) return fail(std::move(records.error()));
    auto in_index = index_paths(git, repo.root(), cancel);
    if (!in_index) return fail(std::move(in_index.error()));
    Undo undo = plan_undo(*records, *in_index, restore);
    // The deadline is looked at for the last time here: a checkout stopped
    // half way has removed a file it had not yet written again. From here on
    // the restore runs to its end and is answered when it has ended.
    if (!cancel.begin_write()) return fail(Cancelled{});
    cli::GitSteps steps(git, repo.root(), cli::GitSteps::ToTheEnd{});
    if (!undo.index_records.empty()) steps.run({"update-index", "-z", "--index-info"}, std::move(undo.index_records));
    literal_paths_step(steps, "checkout", "-m", undo.merged);
    if (!steps.changed()) {
        if (steps.first_error()) return std::move(steps).result();
        return fail(ConflictGone{restore.front()});  // no path had a record
    }
    cli::ReadCancelFlag never{false};
    auto after = index_stages(git, repo.root(), never);
    if (!after) return fail(std::move(after.error()));
    Groups groups = sort_restored(*after, restore);
    literal_paths_step(steps, "checkout", "--ours", groups.ours);
    literal_paths_step(steps, "checkout", "--theirs", groups.theirs);
    if (steps.first_error()) return std::move(steps).result();
    if (groups.gone) return fail(ConflictGone{*groups.gone});
    return {};
}

}  // namespace

bool sides_held(const Repository& repo) {
    auto locked = repo.lock();
    switch (git_repository_state(locked.raw)) {
        case GIT_REPOSITORY_STATE_MERGE:
        case GIT_REPOSITORY_STATE_REVERT:
        case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
        case GIT_REPOSITORY_STATE_CHERRYPICK:
        case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE: return true;
        case GIT_REPOSITORY_STATE_REBASE:
        case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
        case GIT_REPOSITORY_STATE_REBASE_MERGE: {
            const char* dir = git_repository_path(locked.raw);
            return dir && is_file(std::filesystem::path(dir) / "REBASE_HEAD");
        }
        default: return false;
    }
}

Result<void> restore_conflicts(const cli::GitProgram& git, const Repository& repo, const Paths& paths,
                               const cli::CancelFlag& cancel) {
    if (paths.empty()) return {};
    if (!sides_held(repo)) return fail(ConflictGone{paths.front()});
    auto unmerged = index_stages(git, repo.root(), cancel);
    if (!unmerged) return fail(std::move(unmerged.error()));
    Paths restore;
    for (const auto& path : paths)
        if (!unmerged->contains(path)) restore.push_back(path);
    if (restore.empty()) return {};
    return bring_back(git, repo, restore, cancel);
}

}  // namespace git_core::sides
