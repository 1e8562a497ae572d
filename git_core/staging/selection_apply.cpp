/*
 * Stages, unstages or discards what a PatchSelection names. An added, deleted or lossy selection
 * taken whole goes by path through apply_whole; the others have their hunks ordered, checked,
 * built into a patch and piped to git with the flags from apply_arguments. A patch that creates a
 * file also needs a mode, which new_file_mode looks up in the work tree, HEAD or the index,
 * depending on the target.
 */
#include "git_core/staging/selection_apply.hpp"

#include "git_core/libgit2/read_again.hpp"
#include "git_core/cli/path_list.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/staging/paths.hpp"
#include "platform/log.hpp"

#include <sys/stat.h>

namespace git_core::staging {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::staging";

using git2::Index;
using git2::TreeEntry;

// Directory and submodule modes give nothing, so a caller can move on to its next source or its
// default.
std::optional<FileMode> mode_from_bits(std::uint32_t mode) {
    switch (mode) {
        case GIT_FILEMODE_BLOB: return FileMode::regular;
        case GIT_FILEMODE_BLOB_EXECUTABLE: return FileMode::executable;
        case GIT_FILEMODE_LINK: return FileMode::symlink;
        default: return std::nullopt;
    }
}

// Uses lstat, not stat, so a symlink is seen as a link and not as its target. A path that cannot
// be read counts as regular, and only the owner's execute bit decides executable.
FileMode work_tree_mode(const Repository& repo, const std::string& path) {
    struct stat st {};
    if (::lstat((repo.root() / path).c_str(), &st) != 0) return FileMode::regular;
    if (S_ISLNK(st.st_mode)) return FileMode::symlink;
    return (st.st_mode & S_IXUSR) ? FileMode::executable : FileMode::regular;
}

// An unborn HEAD, an absent path and an entry that is no file all give nothing, which sends
// new_file_mode on to the index.
std::optional<FileMode> head_mode(git_repository* raw, const std::string& path) {
    git2::Object tree;
    if (git_revparse_single(tree.out(), raw, "HEAD^{tree}") != 0) return std::nullopt;
    TreeEntry entry;
    if (git_tree_entry_bypath(entry.out(), reinterpret_cast<git_tree*>(tree.get()), path.c_str()) != 0)
        return std::nullopt;
    return mode_from_bits(git_tree_entry_filemode(entry.get()));
}

std::optional<FileMode> index_mode(git_repository* raw, const std::string& path) {
    Index index;
    if (git2::read_index_again_while_changing(raw, index.out()) != 0) return std::nullopt;
    // Stage 0 only: a path in conflict has no such entry and gives nothing.
    const git_index_entry* entry = git_index_get_bypath(index.get(), path.c_str(), 0);
    if (!entry) return std::nullopt;
    return mode_from_bits(entry->mode);
}

// The whole-path command that stands for a selection taken whole.
Result<void> apply_whole(const cli::GitProgram& git, const Repository& repo, const PatchSelection& selection,
                         PatchTarget target, const cli::CancelFlag& cancel) {
    std::vector<std::string> one{selection.path};
    switch (target) {
        case PatchTarget::stage: return stage_paths(git, repo, one, cancel);
        case PatchTarget::unstage: return unstage_paths(git, repo, one, cancel);
        case PatchTarget::discard:
            if (selection.status == ChangeKind::added) return discard_paths(git, repo, {}, one, cancel);
            return discard_paths(git, repo, one, {}, cancel);
    }
    return {};
}

}  // namespace

FileMode new_file_mode(const Repository& repo, const PatchSelection& selection, PatchTarget target) {
    if (target == PatchTarget::stage) return work_tree_mode(repo, selection.path);
    // The lock is held over both lookups; the helpers take the raw handle and do not lock for
    // themselves.
    auto locked = repo.lock();
    if (auto mode = head_mode(locked.raw, selection.path)) return *mode;
    return index_mode(locked.raw, selection.path).value_or(FileMode::regular);
}

cli::Args apply_arguments(PatchTarget target, ChangeKind status) {
    cli::Args args{"apply", "--whitespace=nowarn"};
    if (target != PatchTarget::discard) args.emplace_back("--cached");
    // For a modified file, staging gives "--cached", unstaging "--cached --reverse", and
    // discarding "--reverse" alone, which changes the work tree and not the index. Unstaging a
    // deletion runs forward, since its patch creates the file again.
    bool forward = target == PatchTarget::stage || (target == PatchTarget::unstage && status == ChangeKind::deleted);
    if (!forward) args.emplace_back("--reverse");
    args.emplace_back("-");
    return args;
}

Result<void> apply_selection(const cli::GitProgram& git, const Repository& repo, const PatchSelection& selection,
                             PatchTarget target, const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "apply_selection",
                             {{"path", selection.path}, {"target", patch_target_span_name(target)}});
    bool whole_path_kind = selection.status == ChangeKind::added || selection.status == ChangeKind::deleted;
    if ((whole_path_kind || selection.lossy) && !is_partial(selection))
        return apply_whole(git, repo, selection, target, cancel);

    OrderedHunks ordered = selected_hunks(selection, target);
    // With no hunks selected the call succeeds without checking the selection or starting git.
    if (ordered.empty()) return {};
    if (auto ok = check_selection(selection, target); !ok) return fail(EngineError::other(ok.error()));

    // The lookup is made only for a patch that creates a file; otherwise regular is passed.
    FileMode mode = is_new_file_case(selection, target) ? new_file_mode(repo, selection, target) : FileMode::regular;
    std::string patch = build_patch(selection, target, ordered, mode);
    cli::Args args = apply_arguments(target, selection.status);
    auto out = cli::run_git_with_input(git, repo.root(), args, std::move(patch), cancel);
    if (!out) return fail(std::move(out.error()));
    if (auto checked = cli::finish_with_input(args, std::move(*out)); !checked) return fail(std::move(checked.error()));
    return {};
}

}  // namespace git_core::staging
