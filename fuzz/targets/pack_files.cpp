#include "fuzz/entries/entries.hpp"
#include "fuzz/targets/scratch.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A broken promise is a finding like a crash.
    if (!talvoru_fuzz::pack_files({data, size}, talvoru_fuzz::scratch_folder())) __builtin_trap();
    return 0;
}
