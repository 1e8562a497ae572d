/*
 * Keeps a table in which each occupied lane names the commit it leads to. assign_lane first draws
 * the lines into its row from the table as the previous call left it, then rewrites the table for
 * the row below, so rows must be passed in display order with the same table.
 */
#include "git_core/walk/lanes.hpp"

#include <algorithm>
#include <limits>

namespace git_core::walk {

namespace {
bool contains(const std::vector<std::size_t>& list, std::size_t v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}
}  // namespace

// Takes the lowest free lane outside avoid, but reuses an avoided one sooner than widen the graph:
// with only lane 0 taken and avoid {1}, the scan reaches 2 and 1 is returned.
std::size_t free_lane(const std::vector<std::optional<LaneSlot>>& slots, const std::vector<std::size_t>& avoid) {
    const std::size_t n = slots.size();
    auto is_free = [&](std::size_t i) { return i >= n || !slots[i].has_value(); };
    std::size_t c = 0;
    while (!(is_free(c) && !contains(avoid, c))) ++c;
    if (c < n) return c;
    std::optional<std::size_t> smallest;
    for (std::size_t a : avoid)
        if (is_free(a) && (!smallest || a < *smallest)) smallest = a;
    return smallest ? *smallest : c;
}

void set_lane(LaneTable& table, std::size_t lane, std::string hash, std::size_t from) {
    if (table.slots.size() <= lane) table.slots.resize(lane + 1);
    table.slots[lane] = LaneSlot{std::move(hash), from};
}

LanePlacement assign_lane(LaneTable& table, const std::string& hash, const std::vector<std::string>& parents) {
    LanePlacement out;
    auto& slots = table.slots;

    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < slots.size() && !found; ++i)
        if (slots[i] && slots[i]->expects == hash) found = i;
    const std::size_t lane = found ? *found : free_lane(slots, table.freed);

    out.edges.reserve(std::min<std::size_t>(slots.size(), kMaxDrawnLane + 1));
    // Has to run before the slots change. Several lanes may await this commit, and all their lines
    // bend into its lane.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) continue;
        std::size_t to = slots[i]->expects == hash ? lane : i;
        std::size_t from = slots[i]->from;
        if (from > kMaxDrawnLane || to > kMaxDrawnLane) {
            ++out.overflow;
            continue;
        }
        out.edges.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to), slots[i]->expects});
    }

    table.freed.clear();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) continue;
        if (slots[i]->expects == hash) {
            // A lane opened by the row just above has another from, so its line never ran in this
            // column and there is nothing to keep clear of.
            if (i != lane && slots[i]->from == i) table.freed.push_back(i);
            slots[i].reset();
        } else {
            slots[i]->from = i;
        }
    }

    if (!parents.empty()) {
        // Set first, so that free_lane sees this lane as taken. In an empty table, a merge of A
        // and B leaves A in lane 0 and B in lane 1, both with from 0.
        set_lane(table, lane, parents[0], lane);
        for (std::size_t k = 1; k < parents.size(); ++k) {
            std::size_t g = free_lane(slots, table.freed);
            set_lane(table, g, parents[k], lane);
        }
    } else {
        table.freed.push_back(lane);
    }
    while (!slots.empty() && !slots.back()) slots.pop_back();

    out.lane = lane > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                : static_cast<std::uint32_t>(lane);
    return out;
}

}  // namespace git_core::walk
