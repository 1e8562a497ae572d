// No file that libgit2 opens may hold a thread: a FIFO in the place of a
// reference, configuration, attributes or ignore file (or any other) would
// keep libgit2's blocking open waiting for a writer for ever. Once on, every
// open that libgit2 makes goes without waiting and refuses a FIFO, so libgit2
// answers as for an unreadable file of that kind.
#pragma once

namespace git_core {

// Turns the guard on; called by libgit2's start-up, before any open.
void guard_libgit2_opens();

}  // namespace git_core
