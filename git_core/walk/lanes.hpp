// Graph lanes: each row's column and the line segments that enter it from
// the row above, laid out one row at a time and kept across instalments.
#pragma once

#include "git_core/walk/types.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace git_core::walk {

inline constexpr std::size_t kMaxDrawnLane = 11;

struct LaneSlot {
    std::string expects;   // the hash the lane leads to next
    std::size_t from = 0;  // the lane where its line leaves the row above
};

struct LaneTable {
    std::vector<std::optional<LaneSlot>> slots;
    std::vector<std::size_t> freed;  // lanes freed by the last row
};

struct LanePlacement {
    std::uint32_t lane = 0;
    std::vector<LaneEdge> edges;
    std::uint32_t overflow = 0;
};

std::size_t free_lane(const std::vector<std::optional<LaneSlot>>& slots, const std::vector<std::size_t>& avoid);
void set_lane(LaneTable& table, std::size_t lane, std::string hash, std::size_t from);
// `parents`: the parents the walk will still show, in parent order, each once.
LanePlacement assign_lane(LaneTable& table, const std::string& hash, const std::vector<std::string>& parents);

}  // namespace git_core::walk
