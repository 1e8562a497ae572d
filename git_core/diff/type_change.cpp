// A file whose type changed (a symbolic link that became a file, or back).
// libgit2 makes no patch for it; git shows the old side's lines removed and
// the new side's lines added, and so do we: the two sides' contents are read
// beside the worker's patch and become a removal hunk and an addition hunk.
#include "git_core/diff/internal.hpp"

#include <iterator>

namespace git_core::diff {

namespace {

bool holds_text_content(std::uint32_t mode) {
    ModeType t = mode_type(mode);
    return t == ModeType::blob || t == ModeType::executable || t == ModeType::link;
}

using git2::Blob;

// Nothing inside: the store has no object of that id.
Result<std::optional<std::string>> blob_text(git_repository* repo, const git_oid& id) {
    if (git_oid_is_zero(&id)) return std::optional<std::string>{};
    Blob blob;
    int rc = git_blob_lookup(blob.out(), repo, &id);
    if (rc == GIT_ENOTFOUND) {
        git_error_clear();
        return std::optional<std::string>{};
    }
    if (rc != 0) return fail(git2::blob_error(oid_text(id), rc));
    const auto* bytes = static_cast<const char*>(git_blob_rawcontent(blob.get()));
    return std::optional(std::string(bytes, static_cast<std::size_t>(git_blob_rawsize(blob.get()))));
}

// One side's lines as the only change of a patch: all removed, or all added.
Result<Patch> one_sided_patch(const std::string& text, const char* path, bool removed,
                              const git_diff_options& options) {
    Patch patch;
    const char* data = text.data();
    int rc = removed ? git_patch_from_buffers(patch.out(), data, text.size(), path, nullptr, 0, path, &options)
                     : git_patch_from_buffers(patch.out(), nullptr, 0, path, data, text.size(), path, &options);
    if (rc != 0) return fail(EngineError::other(git2::last_message()));
    return patch;
}

bool is_binary_patch(git_patch* patch) {
    const git_diff_delta* d = git_patch_get_delta(patch);
    return d && (d->flags & GIT_DIFF_FLAG_BINARY);
}

}  // namespace

Result<std::optional<TypeChangeSides>> type_change_sides(git_repository* repo, const git_diff_delta& delta,
                                                         bool work_tree_new_side) {
    if (!holds_text_content(delta.old_file.mode) || !holds_text_content(delta.new_file.mode))
        return std::optional<TypeChangeSides>{};
    auto old_text = blob_text(repo, delta.old_file.id);
    if (!old_text) return fail(std::move(old_text.error()));
    if (!*old_text) return std::optional<TypeChangeSides>{};
    // The new side is a blob of the index or a tree, or a working file that
    // the diff may not have hashed (then its id names no stored object).
    auto new_text = blob_text(repo, delta.new_file.id);
    if (!new_text) return fail(std::move(new_text.error()));
    if (!*new_text && work_tree_new_side) *new_text = work_tree_text(repo, delta.new_file.path);
    if (!*new_text) return std::optional<TypeChangeSides>{};
    return std::optional(
        TypeChangeSides{std::move(**old_text), std::move(**new_text), delta.new_file.path ? delta.new_file.path : ""});
}

Result<Hunks> type_change_rows(const TypeChangeSides& sides, const git_diff_options& options, bool& binary,
                               const cli::ReadCancelFlag& cancel) {
    Hunks rows;
    for (bool removed : {true, false}) {
        const std::string& text = removed ? sides.old_text : sides.new_text;
        auto patch = one_sided_patch(text, sides.path.c_str(), removed, options);
        if (!patch) return fail(std::move(patch.error()));
        if (is_binary_patch(patch->get())) {
            binary = true;
            return Hunks{};
        }
        auto part = build_hunks(patch->get(), false, cancel);
        if (!part) return fail(std::move(part.error()));
        for (auto& hunk : part->hunks) rows.hunks.push_back(std::move(hunk));
        rows.additions = saturating_add(rows.additions, part->additions);
        rows.deletions = saturating_add(rows.deletions, part->deletions);
        rows.lossy = rows.lossy || part->lossy;
    }
    return rows;
}

}  // namespace git_core::diff
