// libgit2 hashes a working-tree file by reading it, and a file that changes
// meanwhile (a save in place truncates it first) fails the whole status or
// diff, where git reads the file again. Such a call is made again, up to three
// runs in all, while it fails with any OS or filesystem error: libgit2's error
// does not tell a changing file from one it cannot read at all (no permission,
// an I/O error), so that too costs three runs. Left so: such a call fails
// whatever is done, so the runs cost only time, bounded and on a rare path,
// while a file caught mid-save must not fail a status that git would answer.
#pragma once

#include "git_core/libgit2/last_error.hpp"

#include <git2.h>

namespace git_core::git2 {

inline constexpr int kReadsOfAChangingFile = 3;

// `call`'s code, made again while it fails with an OS or filesystem error;
// libgit2's last error is that of its last try.
template <class Call>
int read_again_while_changing(Call&& call) {
    int rc = 0;
    for (int read = 0; read < kReadsOfAChangingFile; ++read) {
        rc = call();
        auto error = rc == 0 ? std::nullopt : last_error();
        if (!error || (error->klass != GIT_ERROR_OS && error->klass != GIT_ERROR_FILESYSTEM)) break;
    }
    return rc;
}

// The repository's index as its file holds it, into `out` unless null.
// libgit2 keeps what it parsed of an index file that failed to read (one
// caught half-written by a program rewriting it in place), and once the file
// holds what libgit2 last read whole again, takes those entries for the
// index; a status does not even fail on such a read. So the index is read
// here before libgit2 uses it, made again while it fails, and dropped from
// the repository when it keeps failing: the next use reads it afresh. An
// index set in its place with no file (a diff's slice) is taken as it is.
int read_index_again_while_changing(git_repository* repo, git_index** out = nullptr);

}  // namespace git_core::git2
