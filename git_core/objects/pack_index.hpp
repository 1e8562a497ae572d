// A pack index's layout, checked as git checks an index before it reads one:
// its header, a fan-out that never decreases and a file size that fits the
// object count the fan-out claims.
#pragma once

#include "git_core/objects/file_view.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace git_core::objects {

struct PackIndexLayout {
    std::uint32_t version = 2;  // 1 or 2
    std::array<std::uint32_t, 256> fanout{};
    std::uint32_t count = 0;
    // Version 2 only: where its tables start, and how many 64-bit offsets it holds.
    std::uint64_t ids_at = 0;
    std::uint64_t offsets_at = 0;
    std::uint64_t large_at = 0;
    std::uint64_t large_count = 0;
};

// The layout of the index in `index`, or git's words for why it refuses it.
std::expected<PackIndexLayout, std::string> pack_index_layout(FileView& index);

}  // namespace git_core::objects
