// Writing the fuzz input where a reader expects its file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace talvoru_fuzz {

// Replaces `file` with `bytes`, creating its folder; false when it cannot.
bool write_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

}  // namespace talvoru_fuzz
