/*
 * Checks how the commits of a history graph are given lanes, one row at a time. A LaneTable
 * carries the state between rows: a filled slot names the commit its line leads to and the lane
 * where that line starts in the row above. assign_lane places one commit, returns the edges that
 * run into its row and changes the table for the next row, so calls must follow display order,
 * children before parents.
 */
#include "git_core/walk/lanes.hpp"

#include <gtest/gtest.h>

using namespace git_core::walk;

namespace {

// A nullopt becomes an empty slot instead of being skipped, because a slot's index is its lane
// number.
LaneTable table_of(std::vector<std::optional<std::pair<std::string, std::size_t>>> slots,
                   std::vector<std::size_t> freed) {
    LaneTable t;
    for (auto& s : slots) {
        if (s) t.slots.push_back(LaneSlot{s->first, s->second});
        else t.slots.push_back(std::nullopt);
    }
    t.freed = std::move(freed);
    return t;
}

// The table is the state before the call, slots_after its length afterwards. An edge reads from
// lane, to lane, commit.
struct LaneCase {
    const char* label;
    LaneTable table;
    std::string hash;
    std::vector<std::string> parents;
    std::uint32_t lane;
    std::vector<LaneEdge> edges;
    std::uint32_t overflow;
    std::size_t slots_after;
};

TEST(Lanes, Examples) {
    // Freed lanes are a last resort for a new tip: with 0, 1 and 4 filled and 2 freed it gets 3,
    // and once 3 is filled as well it gets 2. No edge leads to a new tip, since no slot was
    // waiting for it.
    std::vector<LaneCase> cases = {
        {"first row", {}, "h", {"p"}, 0, {}, 0, 1},
        {"straight history", table_of({{{"h", 0}}}, {}), "h", {"p"}, 0, {{0, 0, "h"}}, 0, 1},
        {"merge whose second parent comes next", table_of({{{"m", 0}}}, {}), "m", {"p1", "p2"}, 0, {{0, 0, "m"}}, 0, 2},
        {"two lanes meet in the parent",
         table_of({{{"p", 0}}, {{"p", 1}}}, {}),
         "p",
         {"q"},
         0,
         {{0, 0, "p"}, {1, 0, "p"}},
         0,
         1},
        {"new tip takes the empty lane that was not freed",
         table_of({{{"x", 0}}, {{"y", 1}}, std::nullopt, std::nullopt, {{"z", 4}}}, {2}),
         "t",
         {"u"},
         3,
         {{0, 0, "x"}, {1, 1, "y"}, {4, 4, "z"}},
         0,
         5},
        {"new tip takes the freed lane when no other is empty",
         table_of({{{"x", 0}}, {{"y", 1}}, std::nullopt, {{"w", 3}}, {{"z", 4}}}, {2}),
         "t",
         {"u"},
         2,
         {{0, 0, "x"}, {1, 1, "y"}, {3, 3, "w"}, {4, 4, "z"}},
         0,
         5},
        {"freed lane beyond the end of the table",
         table_of({{{"x", 0}}, {{"y", 1}}, {{"z", 2}}}, {4}),
         "t",
         {"u"},
         4,
         {{0, 0, "x"}, {1, 1, "y"}, {2, 2, "z"}},
         0,
         5},
        {"a commit without parents frees its lane and the table shrinks",
         table_of({{{"x", 0}}, {{"r", 1}}}, {}),
         "r",
         {},
         1,
         {{0, 0, "x"}, {1, 1, "r"}},
         0,
         1},
    };
    for (auto& c : cases) {
        LanePlacement p = assign_lane(c.table, c.hash, c.parents);
        EXPECT_EQ(p.lane, c.lane) << c.label;
        EXPECT_EQ(p.edges, c.edges) << c.label;
        EXPECT_EQ(p.overflow, c.overflow) << c.label;
        EXPECT_EQ(c.table.slots.size(), c.slots_after) << c.label;
    }
}

TEST(Lanes, MergeSecondParentTakesANewLaneAndIsDrawnNext) {
    LaneTable t;
    assign_lane(t, "m", {"p1", "p2"});
    LanePlacement next = assign_lane(t, "p2", {"q"});
    EXPECT_EQ(next.lane, 1u);
    // Commit m sat in lane 0, so both lines start there: p1 stays in lane 0 and p2 crosses to lane
    // 1.
    EXPECT_EQ(next.edges, (std::vector<LaneEdge>{{0, 0, "p1"}, {0, 1, "p2"}}));
}

TEST(Lanes, MergingLineStartedByTheRowAboveIsNotFreed) {
    LaneTable t;
    assign_lane(t, "top", {"a"});                       // lane 0 leads to a
    LanePlacement m = assign_lane(t, "m", {"x", "a"});  // a new tip in lane 1; its line to a starts in lane 2
    EXPECT_EQ(m.lane, 1u);
    LanePlacement a = assign_lane(t, "a", {});
    EXPECT_EQ(a.lane, 0u);
    EXPECT_EQ(a.edges, (std::vector<LaneEdge>{{0, 0, "a"}, {1, 1, "x"}, {1, 0, "a"}}));
    // Lane 2 merged but its line came from lane 1: emptied, not freed.
    EXPECT_EQ(t.freed, (std::vector<std::size_t>{0}));
    // Empty slots are cut only from the end: lane 2 goes, while the empty lane 0 stays because
    // lane 1 still leads to x.
    EXPECT_EQ(t.slots.size(), 2u);
}

TEST(Lanes, LanesAboveElevenAreCounted) {
    LaneTable t;
    for (std::size_t i = 0; i < 13; ++i) set_lane(t, i, "h" + std::to_string(i), i);
    LanePlacement p = assign_lane(t, "new", {"q"});
    // Lanes 0 to 12 are filled, so the tip gets 13. Lanes 0 to 11 give the 12 edges and lane 12 is
    // only counted.
    EXPECT_EQ(p.lane, 13u);
    EXPECT_EQ(p.edges.size(), 12u);
    EXPECT_EQ(p.overflow, 1u);
    LanePlacement far = assign_lane(t, "h12", {"q2"});
    EXPECT_EQ(far.lane, 12u);
    EXPECT_EQ(far.overflow, 2u);  // lane 12 and lane 13
}

TEST(Lanes, FreeLane) {
    std::vector<std::optional<LaneSlot>> slots{LaneSlot{"a", 0}, std::nullopt, LaneSlot{"b", 2}};
    EXPECT_EQ(free_lane(slots, {}), 1u);
    EXPECT_EQ(free_lane(slots, {1}),
              1u);  // the only free lane inside the table is avoided, but it is the smallest avoided free one
    EXPECT_EQ(free_lane(slots, {1, 3}), 1u);
    std::vector<std::optional<LaneSlot>> full{LaneSlot{"a", 0}};
    // With no empty slot and nothing to avoid, the lane just past the end is taken. An avoided
    // lane beyond the end is preferred to it, even if that leaves a gap.
    EXPECT_EQ(free_lane(full, {}), 1u);
    EXPECT_EQ(free_lane(full, {5}), 5u);
}

}  // namespace
