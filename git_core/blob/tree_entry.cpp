// The object-store half of blob reading: a path in a commit's tree and a
// blob's bytes under the cap.
#include "git_core/blob/read.hpp"

#include "git_core/blob/repo_path.hpp"
#include "git_core/libgit2/error_kind.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/resolve.hpp"

#include <fmt/format.h>
#include <git2.h>

namespace git_core::blob {

// The errors here name the object by its id, since no path is known at this level.
Result<std::string> read_capped(git_repository* repo, const git_oid& id) {
    git2::Odb odb;
    if (int rc = git_repository_odb(odb.out(), repo); rc != 0) return fail(git2::object_error(oid_text(id), rc));
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (int rc = git_odb_read_header(&size, &type, odb.get(), &id); rc != 0)
        return fail(git2::object_error(oid_text(id), rc));
    if (size > kSizeCap) return fail(BlobTooLarge{size, kSizeCap});
    git2::Blob blob;
    // The header's type is not tested above, so an id of another kind of object is refused by this
    // look-up.
    if (int rc = git_blob_lookup(blob.out(), repo, &id); rc != 0) return fail(git2::object_error(oid_text(id), rc));
    const auto* bytes = static_cast<const char*>(git_blob_rawcontent(blob.get()));
    // The raw pointer belongs to the blob, which is freed on return, so the bytes are copied out.
    // The explicit length keeps NUL bytes in the content.
    return std::string(bytes, static_cast<std::size_t>(git_blob_rawsize(blob.get())));
}

// Goes from commit to tree to entry, then hands the entry's id to read_capped. A broken commit or
// tree is reported by object id, a path that leads nowhere by label and path.
Result<std::string> read_tree_entry(git_repository* repo, const git_oid& commit, std::string_view label,
                                    std::string_view path) {
    git2::Commit c;
    if (int rc = git_commit_lookup(c.out(), repo, &commit); rc != 0)
        return fail(git2::object_error(oid_text(commit), rc));
    git2::Tree tree;
    if (int rc = git_commit_tree(tree.out(), c.get()); rc != 0)
        return fail(git2::object_error(oid_text(*git_commit_tree_id(c.get())), rc));

    auto not_found = [&] { return fail(RefNotFound{fmt::format("{}:{}", label, path)}); };
    auto repo_path = repository_path(path);
    if (!repo_path) return not_found();
    git2::TreeEntry entry;
    if (git_tree_entry_bypath(entry.out(), tree.get(), repo_path->c_str()) != 0) {
        // Any failure of the look-up counts as a missing path, so libgit2's stored message is
        // dropped and cannot turn up in a later error.
        git_error_clear();
        return not_found();
    }
    // A folder or a submodule has no content to show.
    if (git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB) return not_found();
    return read_capped(repo, *git_tree_entry_id(entry.get()));
}

}  // namespace git_core::blob
