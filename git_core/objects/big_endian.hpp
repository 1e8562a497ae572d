// Network-order integers in git's binary files (index, pack index, commit-graph).
#pragma once

#include <cstdint>

namespace git_core::objects::big_endian {

inline std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t u32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint64_t u64(const unsigned char* p) { return (std::uint64_t{u32(p)} << 32) | u32(p + 4); }

}  // namespace git_core::objects::big_endian
