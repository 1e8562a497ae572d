// The process's heap.
#pragma once

namespace platform {

// Hands the heap's free pages back to the system. The allocator keeps what a
// large piece of work freed (a long walk's rows and log) for reuse; after a
// repository closes nothing is likely to reuse it soon.
void give_back_free_memory();

}  // namespace platform
