// No file that libgit2 maps may take the process down. libgit2 maps a
// working-tree file to hash and diff it, and a file that shrinks while it is
// mapped raises SIGBUS at the first read past its new end: an editor that
// saves in place does exactly that while the window diffs on every change.
// Once on, each read-only mapping of a file that libgit2 asks for is a copy
// read into anonymous memory, but for the files git only ever writes under a
// new name and renames into place (packs, their indexes, the multi-pack-index
// and the commit-graph), whose mapped inode never changes: those stay mapped,
// a pack is not copied. A file that ends before the length asked for fails
// the mapping, and libgit2 reads it again, answering as for a file that
// changed while it was read.
#pragma once

#include <string_view>

namespace git_core {

// Turns the guard on; called by libgit2's start-up, before any mapping.
void guard_libgit2_maps();

// Whether `path` names one of git's files that is renamed into place, never
// rewritten: these are the only files libgit2 keeps mapped.
bool renamed_into_place(std::string_view path);

}  // namespace git_core
