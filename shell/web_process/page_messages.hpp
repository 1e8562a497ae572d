// Messages the shell sends to its extension in the page's process.
#pragma once

namespace shell {

// Asks the page's process to give memory back: a collection of the script heap,
// then WebKit's caches and the allocators' free pages.
inline constexpr char release_memory_message[] = "release-memory";

}  // namespace shell
