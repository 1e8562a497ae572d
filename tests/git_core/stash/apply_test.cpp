// stash_apply and stash_pop against git's status and stash list afterwards.
#include "git_core/sides/conflicts.hpp"
#include "git_core/stash/apply.hpp"
#include "git_core/stash/pop.hpp"

#include "tests/git_core/stash/support.hpp"

#include <gtest/gtest.h>

namespace {

using git_core::history::OutcomeKind;
using git_core::sides::Conflict;
using git_core::sides::ConflictKind;
using stash_test::StashRepo;

// A stash of f.txt whose apply conflicts with the commit made after it.
std::string conflicting_stash(const StashRepo& s) {
    // The order makes the conflict: the stash is taken first, so its base is older than the
    // commit, and both then change f.txt in different ways.
    std::string id = s.make_stash("mine", "f.txt", "stashed\n");
    s.repo.commit("theirs", "f.txt", "committed\n");
    return id;
}

std::vector<Conflict> git_conflicts(const StashRepo& s) {
    // Reads the unmerged entries from git's status, so the expected list does not come from the
    // outcome under test.
    return git_core::sides::parse_conflicts(s.repo.git({"status", "--porcelain=v2", "-z"}));
}

TEST(StashApply, CleanApplyIsDoneAndKeepsTheEntry) {
    StashRepo s;
    std::string id = s.make_stash("s1", "f.txt", "stashed\n");
    auto outcome = git_core::stash::stash_apply(s.git, s.r(), id, s.cancel);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    // Applying makes no commit, so the hash in the outcome is the unchanged HEAD, and the conflict
    // list is empty.
    EXPECT_EQ(*outcome, (git_core::history::OperationOutcome{OutcomeKind::done, s.repo.rev("HEAD"), {}}));
    EXPECT_EQ(s.repo.git({"diff", "--name-only"}), "f.txt\n");
    EXPECT_EQ(s.stash_ids(), std::vector<std::string>{id});
}

TEST(StashApply, ConflictingApplyListsGitsUnmergedPaths) {
    StashRepo s;
    std::string id = conflicting_stash(s);
    auto outcome = git_core::stash::stash_apply(s.git, s.r(), id, s.cancel);
    // A conflict is a successful result with its own kind, not an error, although git itself exits
    // with a failure.
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(outcome->kind, OutcomeKind::conflicts);
    EXPECT_EQ(outcome->hash, s.repo.rev("HEAD"));
    EXPECT_EQ(outcome->conflicts, (std::vector<Conflict>{{"f.txt", ConflictKind::both_modified}}));
    EXPECT_EQ(outcome->conflicts, git_conflicts(s));
}

TEST(StashApply, ConflictsThatWereThereAlreadyAreGitsFailure) {
    StashRepo s;
    // Has to be made before the conflict exists, since git cannot create a stash while the index
    // has unmerged entries.
    std::string other = s.make_stash("other", "g.txt", "g\n");
    std::string id = conflicting_stash(s);
    // Leaves f.txt unmerged on purpose. The next apply is refused by git, and the conflicts found
    // afterwards are the old ones, so they must not be reported as its result.
    ASSERT_EQ(git_core::stash::stash_apply(s.git, s.r(), id, s.cancel)->kind, OutcomeKind::conflicts);
    auto before = git_conflicts(s);
    auto again = git_core::stash::stash_apply(s.git, s.r(), other, s.cancel);
    ASSERT_FALSE(again.has_value());
    const auto* failed = again.error().as<git_core::GitFailed>();
    ASSERT_NE(failed, nullptr) << again.error().message();
    // The stash is applied by its hash, not by a position in the list.
    EXPECT_EQ(failed->command, "stash apply -q " + other);
    EXPECT_EQ(git_conflicts(s), before);
}

TEST(StashApply, NewConflictMeansSamePathAndKind) {
    std::vector<Conflict> before{{"a", ConflictKind::both_modified}, {"b", ConflictKind::both_added}};
    EXPECT_FALSE(git_core::stash::has_new_conflict(before, before));
    // Fewer conflicts than before means nothing new. Below, path "a" stays but its kind changes,
    // which does count as new.
    EXPECT_FALSE(git_core::stash::has_new_conflict(before, {before[1]}));
    EXPECT_TRUE(git_core::stash::has_new_conflict(before, {{"a", ConflictKind::deleted_by_us}}));
    EXPECT_TRUE(git_core::stash::has_new_conflict(before, {before[0], before[1], {"c", ConflictKind::both_modified}}));
}

TEST(StashApply, UnknownHashIsNotFound) {
    StashRepo s;
    s.make_stash("s1");
    // HEAD is an existing commit that is not in the stash list, so being a commit is not enough.
    // The other string only has the shape of a hash.
    for (std::string hash : {s.repo.rev("HEAD"), std::string(64, 'b')}) {
        auto outcome = git_core::stash::stash_apply(s.git, s.r(), hash, s.cancel);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_TRUE(outcome.error().is<git_core::StashNotFound>()) << outcome.error().message();
    }
}

TEST(StashPop, CleanPopRemovesTheNewerOfTwoEntries) {
    StashRepo s;
    std::string s1 = s.make_stash("s1", "g.txt", "g\n");
    s.make_stash("s2");
    // Puts a second entry for the same commit on top, so the list reads again, s2, s1. Popping by
    // hash must take position 0.
    s.repo.git({"stash", "store", "-q", "-m", "again", s1});
    auto outcome = git_core::stash::stash_pop(s.git, s.r(), s1, s.cancel);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(outcome->kind, OutcomeKind::done);
    // Subjects are compared because both entries share one hash; they show that the entry named
    // "again" went and the older one stayed.
    EXPECT_EQ(s.stash_subjects(), (std::vector<std::string>{"On main: s2", "On main: s1"}));
    EXPECT_EQ(s.repo.git({"diff", "--name-only"}), "g.txt\n");
}

TEST(StashPop, ConflictingPopKeepsTheEntry) {
    StashRepo s;
    std::string id = conflicting_stash(s);
    auto outcome = git_core::stash::stash_pop(s.git, s.r(), id, s.cancel);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(outcome->kind, OutcomeKind::conflicts);
    EXPECT_EQ(outcome->conflicts, git_conflicts(s));
    // Like git's own pop, a conflict leaves the entry in place, so the stashed work is still there
    // if the merge is abandoned.
    EXPECT_EQ(s.stash_ids(), std::vector<std::string>{id});
}

TEST(StashPop, TimeZeroLineBeforeTheStashDoesNotCostAnother) {
    StashRepo s;
    std::vector<std::string> ids;
    // Only s1 touches g.txt, so the changed file at the end tells which stash was applied.
    for (std::string name : {"s1", "s2", "s3"}) ids.push_back(s.make_stash(name, name == "s1" ? "g.txt" : "f.txt"));
    // Hides s3, the newest, so s1 sits at position 1 of git's list but on the third reflog line.
    // Using the line number would miss s1.
    stash_test::zero_time(s, ids[2]);  // git lists s2 s1
    auto outcome = git_core::stash::stash_pop(s.git, s.r(), ids[0], s.cancel);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(outcome->kind, OutcomeKind::done);
    EXPECT_EQ(s.stash_ids(), std::vector<std::string>{ids[1]});
    EXPECT_EQ(s.repo.git({"diff", "--name-only"}), "g.txt\n");
}

}  // namespace
