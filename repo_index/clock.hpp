// Times in the index are whole seconds since 1970, read by the caller.
#pragma once

#include <cstdint>

namespace repo_index {

// Seconds since 1970 by the system clock, rounded down; 0 before 1970.
std::int64_t unix_now();

}  // namespace repo_index
