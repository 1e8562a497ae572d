// libgit2's start-up, once per process.
#pragma once

namespace git_core {

// Initialises libgit2 once per process, with the "worktreeconfig" extension
// registered so repositories that use per-worktree config open.
void ensure_libgit2();
// Runs ensure_libgit2 on a thread of its own and returns at once, so that its
// cost (loading the configuration and the libraries' own set-up) overlaps
// what the caller does meanwhile; the first libgit2 user waits for it.
void warm_up_libgit2();

}  // namespace git_core
