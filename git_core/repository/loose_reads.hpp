// Every repository the engine opens reads its loose objects through our own
// checked reader (objects/loose_object) rather than libgit2's: libgit2 1.5.1
// spins for ever, holding its object database's lock, on a loose object cut
// short, where git refuses it at once, and its header read waits for ever on
// a FIFO in an object's place. Objects and their headers alike are read only
// from a regular file, opened without waiting. A damaged object is answered as
// libgit2 answers a corrupt one (an error of the odb class), so the look-ups
// report a corrupt object.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

struct git_repository;
struct git_oid;

namespace git_core {

// git_repository_open_ext, then our reader added to the repository's object
// database. libgit2's code and last error when either fails (then `*out` is
// null).
int open_checked(git_repository** out, const char* path, unsigned int flags, const char* ceiling_dirs);

// The first `want` bytes of a loose blob (all of it when shorter), inflating
// no more of it than that; nothing when the blob is not loose in a
// repository opened by open_checked, or its file does not read as a blob.
std::optional<std::string> loose_blob_start(git_repository* repo, const git_oid& id, std::size_t want);

}  // namespace git_core
