// libgit2's start-up, once per process. Before libgit2 starts, the start
// turns on the guard of its opens (open_guard): the executable's own `open`
// comes first in the lookup of libgit2's calls and, for a call from libgit2's
// code, opens without waiting and refuses a FIFO, so no file libgit2 reads
// can hold a thread. Its TLS start-up is cut short as well (startup.cpp):
// libgit2 never talks to a remote here.
#pragma once

#include "platform/threads.hpp"

namespace git_core {

// Initialises libgit2 once per process, with the "worktreeconfig" extension
// registered so repositories that use per-worktree config open.
void ensure_libgit2();
// Runs ensure_libgit2 on a thread of its own and returns it at once, so that
// its cost (loading the configuration and the libraries' own set-up) overlaps
// what the caller does meanwhile; the first libgit2 user waits for it. No
// thread (an empty one) when none could start.
platform::Thread warm_up_libgit2();

}  // namespace git_core
