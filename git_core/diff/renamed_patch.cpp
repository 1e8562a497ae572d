// The patch of a rename paired by the engine's own detection: libgit2's diff
// holds the deleted and the added file apart, so the patch is made from the
// two sides themselves, with the diff's options and the two paths (for their
// attributes), as libgit2 makes the patch of a rename it found.
#include "git_core/diff/internal.hpp"

namespace git_core::diff {

namespace {

struct Sides {
    git2::Blob old_blob, new_blob;
    std::string work;
};

bool holds_blob(const git_diff_file& f) {
    ModeType t = mode_type(f.mode);
    return t == ModeType::blob || t == ModeType::executable || t == ModeType::link;
}

Result<void> lookup(git_repository* repo, git2::Blob& blob, const git_oid& id) {
    if (int rc = git_blob_lookup(blob.out(), repo, &id); rc != 0) return fail(git2::blob_error(oid_text(id), rc));
    return {};
}

}  // namespace

Result<RenamedPatch> renamed_patch(git_repository* repo, const git_diff_delta& delta, const git_diff_options& options) {
    auto sides = std::make_shared<Sides>();
    RenamedPatch out;
    // A submodule's side is a commit, not content: nothing to show line by line.
    if (!holds_blob(delta.old_file) || !holds_blob(delta.new_file)) {
        if (git_patch_from_buffers(out.patch.out(), nullptr, 0, delta.old_file.path, nullptr, 0, delta.new_file.path,
                                   &options) != 0)
            return fail(EngineError::other(git2::last_message()));
        return out;
    }
    if (auto r = lookup(repo, sides->old_blob, delta.old_file.id); !r) return fail(std::move(r.error()));
    bool work_side = !(delta.new_file.flags & GIT_DIFF_FLAG_VALID_ID) || git_oid_is_zero(&delta.new_file.id);
    if (!work_side) {
        int rc = git_blob_lookup(sides->new_blob.out(), repo, &delta.new_file.id);
        // A work file's id that the store does not hold: the work file is the side.
        work_side = rc == GIT_ENOTFOUND && git_repository_workdir(repo);
        if (rc != 0 && !work_side) return fail(git2::blob_error(oid_text(delta.new_file.id), rc));
        if (rc != 0) git_error_clear();
    }
    int rc = 0;
    if (work_side) {
        auto text = work_tree_text(repo, delta.new_file.path);
        if (!text) return fail(EngineError::other(std::string("could not read ") + delta.new_file.path));
        sides->work = std::move(*text);
        rc = git_patch_from_blob_and_buffer(out.patch.out(), sides->old_blob.get(), delta.old_file.path,
                                            sides->work.data(), sides->work.size(), delta.new_file.path, &options);
    } else {
        rc = git_patch_from_blobs(out.patch.out(), sides->old_blob.get(), delta.old_file.path, sides->new_blob.get(),
                                  delta.new_file.path, &options);
    }
    if (rc != 0) return fail(EngineError::other(git2::last_message()));
    out.owner = std::move(sides);
    return out;
}

}  // namespace git_core::diff
