// A modified work file's patch made from its bytes and its index blob, when
// no attribute file and no line-ending setting can reach it: git stores such
// a file as it is, and libgit2's patch of it is the patch of the two buffers.
// libgit2 would look up the file's attributes several times over (each a walk
// of its folders), most of a large unstaged diff's time.
#include "git_core/diff/internal.hpp"

#include "platform/regular_file.hpp"

namespace git_core::diff {

namespace {

// Files libgit2 may call binary for their size are left to its own patch.
inline constexpr std::uint64_t kPlainMaxBytes = std::uint64_t{64} << 20;

bool regular(const git_diff_file& f) {
    ModeType t = mode_type(f.mode);
    return t == ModeType::blob || t == ModeType::executable;
}

}  // namespace

std::optional<PlainPatch> plain_work_patch(git_repository* repo, const AttributeFolders& attributes,
                                           const git_diff_delta& delta, const git_diff_options& options) {
    if (delta.status != GIT_DELTA_MODIFIED || !regular(delta.old_file) || !regular(delta.new_file) ||
        git_oid_is_zero(&delta.old_file.id) || !delta.new_file.path || !delta.old_file.path ||
        std::string_view(delta.old_file.path) != delta.new_file.path || !attributes.stored_as_is(delta.new_file.path))
        return std::nullopt;
    auto sides = std::make_shared<PlainSides>();
    auto text = platform::read_regular(attributes.workdir() + delta.new_file.path, kPlainMaxBytes);
    if (!text || text->size() > kPlainMaxBytes) return std::nullopt;
    sides->work = std::move(*text);
    if (git_blob_lookup(sides->blob.out(), repo, &delta.old_file.id) != 0 ||
        git_blob_rawsize(sides->blob.get()) > static_cast<git_object_size_t>(kPlainMaxBytes)) {
        git_error_clear();
        return std::nullopt;
    }
    PlainPatch out;
    if (git_patch_from_buffers(out.patch.out(), git_blob_rawcontent(sides->blob.get()),
                               static_cast<std::size_t>(git_blob_rawsize(sides->blob.get())), delta.old_file.path,
                               sides->work.data(), sides->work.size(), delta.new_file.path, &options) != 0) {
        git_error_clear();
        return std::nullopt;
    }
    if (git_odb_hash(&out.work_id, sides->work.data(), sides->work.size(), GIT_OBJECT_BLOB) != 0) {
        git_error_clear();
        return std::nullopt;
    }
    // A new side the diff has named (an index entry, or a work file it hashed)
    // must be these bytes; otherwise libgit2 reads it its own way.
    if ((delta.new_file.flags & GIT_DIFF_FLAG_VALID_ID) && !git_oid_is_zero(&delta.new_file.id) &&
        !git_oid_equal(&out.work_id, &delta.new_file.id))
        return std::nullopt;
    out.sides = std::move(sides);
    return out;
}

}  // namespace git_core::diff
