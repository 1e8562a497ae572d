/*
 * Makes the parent folder, then writes the bytes over any old file.
 */
#include "fuzz/entries/write_file.hpp"

#include <cstdio>

namespace talvoru_fuzz {

bool write_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::FILE* f = std::fopen(file.c_str(), "wbe");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, and its own failure to flush counts too.
    return std::fclose(f) == 0 && ok;
}

}  // namespace talvoru_fuzz
