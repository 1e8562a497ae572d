// The length of a longest common subsequence of two token sequences, by the
// bit-parallel method (one machine word holds 64 tokens of the first
// sequence). No edit script matches more tokens than this, so it bounds what
// Myers' algorithm can find, at a small fraction of its cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace git_core::textdiff {

std::size_t lcs_length(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b);

}  // namespace git_core::textdiff
