// The highlight result cache: recency, the per-repository bounds and the
// trimming of the total weight.
#include "syntax/highlight/result_cache.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace syntax::highlight;
using Keys = std::vector<std::string>;

// Each line gets its own copy of the same one-token vector, so a result weighs lines * (24 + 12 *
// tokens_per_line). With the default of no tokens a line costs 24, and result_with(0) costs
// nothing; the tests below build their totals from these two facts.
std::shared_ptr<const HighlightResult> result_with(std::size_t lines, std::size_t tokens_per_line = 0) {
    auto r = std::make_shared<HighlightResult>();
    r->syntax = "Rust";
    r->lines.assign(lines, std::vector<HighlightToken>(tokens_per_line, HighlightToken{0, 1, TokenClass::keyword}));
    return r;
}

TEST(HighlightCache, WeightIs24ALinePlus12AToken) {
    EXPECT_EQ(result_weight(*result_with(0)), 0u);
    // Three lines of two tokens make six tokens: 72 for the lines plus 72 for the tokens, 144 in
    // all.
    EXPECT_EQ(result_weight(*result_with(3, 2)), 3u * 24 + 6u * 12);
}

TEST(HighlightCache, LookupMovesToTheRecentEndAndInsertReplacesTheKey) {
    HighlightCache cache;
    EXPECT_FALSE(cache.lookup("/r", "a:1"));
    cache.insert("/r", "a:1", result_with(1), false);
    cache.insert("/r", "b:1", result_with(1), false);
    // The hit itself changes the order: keys() lists the oldest entry first, so a:1 passes from
    // the front to the back.
    auto hit = cache.lookup("/r", "a:1");
    ASSERT_TRUE(hit);
    EXPECT_FALSE(hit->retried);
    EXPECT_EQ(cache.keys("/r"), (Keys{"b:1", "a:1"}));
    // Inserting under a key already in the list replaces both the result and the retried flag and
    // makes the entry the most recent, without a second b:1 appearing.
    cache.insert("/r", "b:1", result_with(2), true);
    EXPECT_EQ(cache.keys("/r"), (Keys{"a:1", "b:1"}));
    EXPECT_TRUE(cache.lookup("/r", "b:1")->retried);
    EXPECT_EQ(cache.lookup("/r", "b:1")->result->lines.size(), 2u);
    EXPECT_FALSE(cache.lookup("/other", "a:1"));
    cache.forget("/r");
    EXPECT_FALSE(cache.lookup("/r", "a:1"));
    EXPECT_EQ(cache.total_weight(), 0u);
}

TEST(HighlightCache, The33rdEntryWithLinesEvictsTheOldestSuchEntry) {
    HighlightCache cache;
    cache.insert("/r", "empty:0", result_with(0), false);  // weight 0: does not count against the 32
    for (int i = 1; i <= 33; ++i) cache.insert("/r", "f:" + std::to_string(i), result_with(1), false);
    Keys keys = cache.keys("/r");
    // The 33rd insertion makes 33 entries with weight, one over the bound, so f:1 goes. The 32
    // that remain plus empty:0, which is older but weightless, give 33 keys.
    ASSERT_EQ(keys.size(), 33u);
    EXPECT_EQ(keys.front(), "empty:0");
    EXPECT_EQ(keys[1], "f:2");  // f:1 went
    cache.insert("/other", "f:1", result_with(1), false);
    EXPECT_EQ(cache.keys("/r").size(), 33u) << "other repositories are not trimmed by this bound";
}

TEST(HighlightCache, EntriesWithoutLinesStayUntilTheListPasses256) {
    HighlightCache cache;
    cache.insert("/r", "lines:0", result_with(1), false);
    for (int i = 1; i <= 255; ++i) cache.insert("/r", "empty:" + std::to_string(i), result_with(0), false);
    EXPECT_EQ(cache.keys("/r").size(), 256u);
    // This is entry 257. The front one, lines:0, is dropped although it's the one entry here with
    // any weight.
    cache.insert("/r", "empty:256", result_with(0), false);
    Keys keys = cache.keys("/r");
    ASSERT_EQ(keys.size(), 256u);
    EXPECT_EQ(keys.front(), "empty:1") << "the oldest entry goes, whatever its weight";
}

TEST(HighlightCache, OverTheTotalWeightTheHeaviestRepositoryLosesItsOldestEntries) {
    // Half the bound in one shared record: 1,048,576 lines of 24.
    const auto half = result_with(HighlightCache::kMaxWeight / 2 / 24);
    // The line count comes from an integer division, so this guards the premise of the test: a
    // bound not divisible by 48 would leave the two halves short of it.
    ASSERT_EQ(result_weight(*half), HighlightCache::kMaxWeight / 2);
    HighlightCache cache;
    // Both repositories share one record, yet its weight counts once per entry, so two entries
    // fill the bound without a second large allocation.
    cache.insert("/a", "a:1", half, false);
    cache.insert("/b", "b:1", half, false);
    EXPECT_EQ(cache.total_weight(), HighlightCache::kMaxWeight) << "exactly the bound stays";
    cache.insert("/a", "a:2", result_with(1), false);  // /a is now the heavier one
    // The total was 24 over. /a held half + 24 against half for /b, so a:1, the oldest of /a, went
    // and the new a:2 stayed.
    EXPECT_EQ(cache.keys("/a"), (Keys{"a:2"}));
    EXPECT_EQ(cache.keys("/b"), (Keys{"b:1"}));
    EXPECT_EQ(cache.total_weight(), HighlightCache::kMaxWeight / 2 + 24);

    // One insertion can take several entries, each from whichever is heaviest then.
    cache.insert("/b", "b:2", result_with(10), false);
    // Before trimming, /b weighs half + 240 and /a half + 24. The eviction therefore hits /b, not
    // the repository being inserted into, and b:1 leaves a total of half + 264.
    cache.insert("/a", "a:3", half, false);
    EXPECT_EQ(cache.keys("/b"), (Keys{"b:2"}));
    EXPECT_EQ(cache.keys("/a"), (Keys{"a:2", "a:3"}));
    EXPECT_LE(cache.total_weight(), HighlightCache::kMaxWeight);
}

TEST(HighlightCache, ARepositoryWhoseListEmptiesLeavesTheMap) {
    HighlightCache cache;
    const auto whole = result_with(HighlightCache::kMaxWeight / 24);
    cache.insert("/a", "a:1", result_with(1), false);
    // With a:1 already there, this brings the total to kMaxWeight + 24, with /b by far the
    // heaviest.
    cache.insert("/b", "b:1", whole, false);
    cache.insert("/b", "b:2", result_with(1), false);  // /b is heaviest: b:1 goes, /a stays
    EXPECT_EQ(cache.keys("/a"), (Keys{"a:1"}));
    EXPECT_EQ(cache.keys("/b"), (Keys{"b:2"}));
    // A fresh insertion has no protection: c:1 is both the newest and the oldest entry of the
    // heaviest repository, so it's dropped at once.
    cache.insert("/c", "c:1", whole, false);  // over by /a's and /b's weights: /c itself is heaviest
    EXPECT_TRUE(cache.keys("/c").empty());
    // What is left is a:1 and b:2, one line of 24 each.
    EXPECT_EQ(cache.total_weight(), 48u);
}

}  // namespace
