// No file that libgit2 opens may hold a thread: a FIFO in the place of a
// reference, configuration, attributes or ignore file (or any other) would
// keep libgit2's blocking open waiting for a writer for ever. Once on, every
// open that libgit2 makes goes without waiting and refuses a FIFO, so libgit2
// answers as for an unreadable file of that kind. libgit2 reads a reference or
// a worktree's file whole, however large: one of git's line files (see
// line_files.hpp) larger than git ever writes is refused the same way, unread.
#pragma once

namespace git_core {

// Turns the guard on; called by libgit2's start-up, before any open.
void guard_libgit2_opens();

// Whether the return address `caller` lies in libgit2's code; false until
// the guard is on, or when libgit2 is linked statically.
bool called_by_libgit2(const void* caller);

}  // namespace git_core
