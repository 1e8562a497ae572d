#include "fuzz/entries/entries.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A broken promise is a finding like a crash.
    if (!talvoru_fuzz::loose_object({data, size})) __builtin_trap();
    return 0;
}
