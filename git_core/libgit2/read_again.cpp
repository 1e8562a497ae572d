/*
 * Fetches the repository's index and checks it against its file on each try, since
 * git_repository_index can return one already loaded. Any nonzero code causes another try.
 */
#include "git_core/libgit2/read_again.hpp"

#include <git2/sys/repository.h>

namespace git_core::git2 {

int read_index_again_while_changing(git_repository* repo, git_index** out) {
    int rc = 0;
    for (int read = 0; read < kReadsOfAChangingFile; ++read) {
        git_index* index = nullptr;
        rc = git_repository_index(&index, repo);
        if (rc == 0 && git_index_path(index)) rc = git_index_read(index, 0);
        if (rc == 0) {
            // The caller takes over this reference and must free it.
            if (out) *out = index;
            else git_index_free(index);
            return 0;
        }
        git_index_free(index);
        // The entries read so far are libgit2's index no longer.
        git_repository_set_index(repo, nullptr);
    }
    return rc;
}

}  // namespace git_core::git2
