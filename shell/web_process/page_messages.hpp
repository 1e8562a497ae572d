// Messages the shell sends to its extension in the page's process.
#pragma once

namespace shell {

// Asks for a collection of the page's script heap.
inline constexpr char collect_garbage_message[] = "collect-garbage";

}  // namespace shell
