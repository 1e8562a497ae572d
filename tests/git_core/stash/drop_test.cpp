// Dropping and finding stashes by commit hash, compared with git's own list,
// reflog entries with time 0 included.
#include "git_core/stash/drop.hpp"
#include "git_core/stash/find_index.hpp"

#include "tests/git_core/stash/support.hpp"

#include <gtest/gtest.h>

namespace {

using stash_test::StashRepo;
using Ids = std::vector<std::string>;

std::vector<std::string> without(std::vector<std::string> list, const std::string& gone) {
    // Removes the first match only. The value must be in the list, because erasing at end() is
    // undefined.
    list.erase(std::find(list.begin(), list.end(), gone));
    return list;
}

// Four stashes s1 (oldest) .. s4 (newest); answers their ids in that order.
Ids four_stashes(const StashRepo& s) {
    // Index 0 is s1, the oldest, whereas stash_ids() lists the newest first. Tests that mix the
    // two rely on this reversal.
    Ids ids;
    for (std::string name : {"s1", "s2", "s3", "s4"}) ids.push_back(s.make_stash(name));
    return ids;
}

TEST(StashDrop, DropsTheEntryOfTheHash) {
    StashRepo s;
    Ids ids = four_stashes(s);
    Ids before = s.stash_ids();
    auto dropped = git_core::stash::stash_drop(s.git, s.r(), ids[1], s.cancel);
    ASSERT_TRUE(dropped.has_value()) << dropped.error().message();
    // The earlier list was s4 s3 s2 s1, so s4 s3 s1 must remain in that order.
    EXPECT_EQ(s.stash_ids(), without(before, ids[1]));
}

TEST(StashDrop, TwoEntriesOfOneCommitLoseTheNewer) {
    StashRepo s;
    std::string s1 = s.make_stash("s1");
    s.make_stash("s2");
    s.repo.git({"stash", "store", "-q", "-m", "again", s1});
    // The search starts at the newest entry, so a commit listed twice is found at its upper
    // position, 0, and not at 2.
    EXPECT_EQ(*git_core::stash::find_index(s.r(), s1), 0u);
    auto dropped = git_core::stash::stash_drop(s.git, s.r(), s1, s.cancel);
    ASSERT_TRUE(dropped.has_value()) << dropped.error().message();
    EXPECT_EQ(s.stash_subjects(), (Ids{"On main: s2", "On main: s1"}));
}

TEST(StashDrop, HashesOutsideTheListAreNotFoundWithoutRunningGit) {
    StashRepo s;
    s.make_stash("s1");
    s.git.set(std::filesystem::path("/nonexistent/git"));  // any git run would fail to start
    std::string head = s.repo.rev("HEAD");
    // An existing commit that is no stash, a full-length hash that is not in the list, and a
    // string too short to be a full hash.
    for (std::string hash : {head, std::string(64, 'a'), std::string("abc")}) {
        SCOPED_TRACE(hash);
        auto dropped = git_core::stash::stash_drop(s.git, s.r(), hash, s.cancel);
        ASSERT_FALSE(dropped.has_value());
        // With git unable to start, this error rather than a start failure shows that the lookup
        // comes first and ends the call.
        EXPECT_TRUE(dropped.error().is<git_core::StashNotFound>()) << dropped.error().message();
        EXPECT_EQ(dropped.error().message(), "stash " + hash + " is no longer in the stash list");
    }
    EXPECT_EQ(s.stash_ids().size(), 1u);
}

TEST(StashDrop, StashWithoutReflogHasNoEntries) {
    StashRepo s;
    std::string id = s.make_stash("s1");
    // The entries live in the reflog. Removing it leaves the hash of a stash commit that no list
    // position refers to any more.
    std::filesystem::remove(s.reflog_file());
    auto found = git_core::stash::find_index(s.r(), id);
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE(found.error().is<git_core::StashNotFound>());
}

TEST(StashFindIndex, EntriesWithTimeZeroAreNotCounted) {
    StashRepo s;
    Ids ids = four_stashes(s);         // reflog: s4 s3 s2 s1
    stash_test::zero_time(s, ids[2]);  // s3
    // With s3 skipped the positions are s4 = 0, s2 = 1 and s1 = 2. Counting the hidden line would
    // give 2 and 3, which name the wrong entry or none in git's list.
    EXPECT_EQ(*git_core::stash::find_index(s.r(), ids[3]), 0u);
    EXPECT_EQ(*git_core::stash::find_index(s.r(), ids[1]), 1u);
    EXPECT_EQ(*git_core::stash::find_index(s.r(), ids[0]), 2u);
    EXPECT_TRUE(git_core::stash::find_index(s.r(), ids[2]).error().is<git_core::StashNotFound>());
    // git's list agrees: the time-0 entry is not shown.
    EXPECT_EQ(s.stash_ids(), (Ids{ids[3], ids[1], ids[0]}));
}

// Whatever the time-0 line's place, the named stash goes and no other.
TEST(StashDrop, TimeZeroCasesAsGitSeesThem) {
    struct Case {
        // Both are indexes into the ids, so 0 is s1 and 3 is s4.
        std::size_t zeroed, wanted;
    };
    // The hidden line lies above the wanted one in {2, 0}, {2, 1}, {3, 1} and {3, 2}, where it
    // shifts the position, and below it in {2, 3} and {0, 1}, where it must not. For {2, 0} git
    // shows s4 s2 s1, so s1 is at position 2 although it is the fourth line of the reflog.
    for (Case c : {Case{2, 0}, Case{2, 3}, Case{2, 1}, Case{3, 1}, Case{3, 2}, Case{0, 1}}) {
        SCOPED_TRACE("time 0 on s" + std::to_string(c.zeroed + 1) + ", dropping s" + std::to_string(c.wanted + 1));
        StashRepo s;
        Ids ids = four_stashes(s);
        stash_test::zero_time(s, ids[c.zeroed]);
        // Taken after the time is zeroed, so the hidden entry is absent from both lists compared.
        Ids before = s.stash_ids();
        auto dropped = git_core::stash::stash_drop(s.git, s.r(), ids[c.wanted], s.cancel);
        ASSERT_TRUE(dropped.has_value()) << dropped.error().message();
        EXPECT_EQ(s.stash_ids(), without(before, ids[c.wanted]));
    }
}

}  // namespace
