// Owning wrappers for the libgit2 objects the engine reads, freed on every path.
#pragma once

#include "git_core/libgit2/last_error.hpp"

#include <git2.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace git_core::git2 {

// Sole owner of one libgit2 pointer. Free is a template argument, so each alias below is a
// distinct type bound to its own release function. Copying is deleted because two owners would
// free the same object twice; a move leaves its source null.
template <class T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    Owned() = default;
    explicit Owned(T* raw) : p(raw) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& o) noexcept : p(o.p) { o.p = nullptr; }
    Owned& operator=(Owned&& o) noexcept {
        // Without this test a self-move would free the object and leave p null.
        if (this != &o) {
            reset();
            p = o.p;
            o.p = nullptr;
        }
        return *this;
    }
    ~Owned() { reset(); }
    void reset() {
        if (p) Free(p);
        // Nulling p makes a second reset, or the destructor after it, a no-op.
        p = nullptr;
    }
    T* get() const { return p; }
    // Gives up ownership without freeing: the caller must now free the pointer.
    T* release() { return std::exchange(p, nullptr); }
    // For libgit2's output parameters. The old object is freed first, so a wrapper can be filled
    // repeatedly, as in a loop, without leaking.
    T** out() {
        reset();
        return &p;
    }
};

using Repo = Owned<git_repository, git_repository_free>;
using Reference = Owned<git_reference, git_reference_free>;
using Object = Owned<git_object, git_object_free>;
using Commit = Owned<git_commit, git_commit_free>;
using Config = Owned<git_config, git_config_free>;
using ConfigIterator = Owned<git_config_iterator, git_config_iterator_free>;
using Remote = Owned<git_remote, git_remote_free>;
using Reflog = Owned<git_reflog, git_reflog_free>;
using RefIterator = Owned<git_reference_iterator, git_reference_iterator_free>;
using Odb = Owned<git_odb, git_odb_free>;
using Revwalk = Owned<git_revwalk, git_revwalk_free>;
using Worktree = Owned<git_worktree, git_worktree_free>;
using StatusList = Owned<git_status_list, git_status_list_free>;
using Index = Owned<git_index, git_index_free>;
using Tree = Owned<git_tree, git_tree_free>;
using TreeEntry = Owned<git_tree_entry, git_tree_entry_free>;
using Blob = Owned<git_blob, git_blob_free>;
using Diff = Owned<git_diff, git_diff_free>;
using Patch = Owned<git_patch, git_patch_free>;
using Refspec = Owned<git_refspec, git_refspec_free>;

struct Buf {
    // Starts with a null ptr, so the destructor's dispose is valid even if no call ever filled it.
    git_buf b = GIT_BUF_INIT;
    ~Buf() { git_buf_dispose(&b); }
    // Copies by size, not up to a terminator, so embedded NUL bytes survive.
    std::string str() const { return b.ptr ? std::string(b.ptr, b.size) : std::string(); }
    // Valid while this Buf lives and is not written again.
    std::string_view view() const { return b.ptr ? std::string_view(b.ptr, b.size) : std::string_view(); }
};

}  // namespace git_core::git2
