// No file that libgit2 opens may hold a thread: a FIFO in the place of a
// reference, configuration, attributes or ignore file (or any other) would
// keep libgit2's blocking open waiting for a writer for ever. Once on, every
// open that libgit2 makes goes without waiting and refuses a FIFO, so libgit2
// answers as for an unreadable file of that kind. libgit2 reads a reference or
// a worktree's file whole, however large: one of git's line files (see
// line_files.hpp) larger than git ever writes is refused the same way, unread.
#pragma once

// What every interposer of libgit2's calls is declared with. The sanitizers'
// runtimes call open and mmap too, reaching the executable's definitions
// while they set themselves up, before instrumented code may run (under
// ThreadSanitizer its first function entry faults). So an interposer, and
// what it runs before it knows a call is libgit2's (called_by_libgit2,
// next_definition), is left uninstrumented; the guard's own work runs only for
// libgit2's calls, long after.
#define TALVORU_UNINSTRUMENTED __attribute__((no_sanitize("address", "thread", "undefined")))
#define TALVORU_INTERPOSER extern "C" __attribute__((visibility("default"))) TALVORU_UNINSTRUMENTED

namespace git_core {

// Turns the guard on; called by libgit2's start-up, before any open.
void guard_libgit2_opens();

// Whether the return address `caller` lies in libgit2's code; false until
// the guard is on, or when libgit2 is linked statically.
TALVORU_UNINSTRUMENTED bool called_by_libgit2(const void* caller);

// The definition of `name` that comes after the executable's (libc's, or a
// sanitizer's interceptor), looked up once into `slot`, which only this
// reads and writes, atomically. Neither a function-local static (its guard
// is a call that ThreadSanitizer intercepts) nor std::atomic (whose calls
// are not inlined into uninstrumented code).
TALVORU_UNINSTRUMENTED void* next_definition(void*& slot, const char* name);

}  // namespace git_core
