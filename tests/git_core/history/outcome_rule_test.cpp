// The outcome rule over finished runs, the operation state it reads, and the
// warnings it takes from git.
#include "git_core/repository/operation_state.hpp"
#include "git_core/history/outcome.hpp"

#include "tests/git_core/stash/support.hpp"

#include <gtest/gtest.h>

namespace {

using git_core::OperationKind;
using git_core::history::OperationOutcome;
using git_core::history::OperationSnapshot;
using git_core::history::OutcomeKind;
using git_core::sides::Conflict;
using git_core::sides::ConflictKind;
using stash_test::StashRepo;

// The command the made-up runs claim to come from. It shows in the failure text, which
// expect_git_failed compares as "git merge side failed: ...".
const git_core::cli::Args kArgs{"merge", "side"};

// Builds the result of a finished run without starting git, so a test can pair any exit status
// with any repository state. A status of nullopt is a run that has no exit code.
git_core::cli::GitOutput run(std::optional<std::int32_t> status, std::string err = "CONFLICT happened\n") {
    return {"", std::move(err), status, std::nullopt};
}

// main and side both change f.txt and g.txt; the merge stops on both.
void stop_merge(const StashRepo& s) {
    s.repo.git({"checkout", "-q", "-b", "side"});
    // g.txt is only written here; it goes into the commit on the next line, which names just
    // f.txt.
    s.repo.write("g.txt", "side\n");
    s.repo.commit("side", "f.txt", "side\n");
    s.repo.git({"checkout", "-q", "main"});
    s.repo.write("g.txt", "main\n");
    s.repo.commit("main", "f.txt", "main\n");
    // git merge exits with 1 when it stops on conflicts. The ASSERT leaves only this helper, not
    // the test that called it.
    ASSERT_EQ(fixtures::git_result(s.repo.root(), {"merge", "-q", "side"}).code, 1);
}

// Vectors compare in order, so the rule has to list f.txt before g.txt.
const std::vector<Conflict> kBoth{{"f.txt", ConflictKind::both_modified}, {"g.txt", ConflictKind::both_modified}};

// Merged is the kind the caller wants on success, so a result of any other kind was chosen by the
// rule. Without a snapshot there are no earlier conflicts to compare with.
git_core::Result<OperationOutcome> apply_rule(const StashRepo& s, git_core::cli::GitOutput out,
                                              const std::optional<OperationSnapshot>& snapshot = std::nullopt) {
    return git_core::history::outcome_after(s.git, s.r(), kArgs, std::move(out), OutcomeKind::merged, snapshot,
                                            s.cancel);
}

void expect_git_failed(const git_core::Result<OperationOutcome>& r) {
    ASSERT_FALSE(r.has_value());
    const auto* failed = r.error().as<git_core::GitFailed>();
    ASSERT_NE(failed, nullptr) << r.error().message();
    // The message is the whole command line followed by git's error text, unchanged down to its
    // newline.
    EXPECT_EQ(r.error().message(), "git merge side failed: CONFLICT happened\n");
}

TEST(OperationState, LibgitStatesFoldIntoFiveKinds) {
    // The position in this list is libgit2's repository state number: 2 and 3 are a revert and a
    // revert sequence and both give revert, 6 is a bisect and gives none, 7 to 9 are the rebase
    // forms. The last position, 12, lies beyond libgit2's states and must give none as well.
    std::vector<OperationKind> want{OperationKind::none,   OperationKind::merge,       OperationKind::revert,
                                    OperationKind::revert, OperationKind::cherry_pick, OperationKind::cherry_pick,
                                    OperationKind::none,   OperationKind::rebase,      OperationKind::rebase,
                                    OperationKind::rebase, OperationKind::none,        OperationKind::none,
                                    OperationKind::none};
    for (int state = 0; state < static_cast<int>(want.size()); ++state)
        EXPECT_EQ(git_core::operation_kind_from_state(state), want[static_cast<std::size_t>(state)]) << state;
    EXPECT_EQ(git_core::operation_kind_from_state(-1), OperationKind::none);
    EXPECT_EQ(git_core::operation_kind_name(OperationKind::cherry_pick), "cherry-pick");
}

TEST(OperationState, FollowsTheRepository) {
    StashRepo s;
    EXPECT_EQ(git_core::operation_state(s.r()), OperationKind::none);
    stop_merge(s);
    EXPECT_EQ(git_core::operation_state(s.r()), OperationKind::merge);
    // The merge has to be gone before the bisect file is written, or the state would still be
    // merge and the last check would not be about the bisect.
    s.repo.git({"merge", "--abort"});
    EXPECT_EQ(git_core::operation_state(s.r()), OperationKind::none);
    // The file's presence is enough for libgit2 to report a bisect; its content does not matter.
    fixtures::write_file(s.repo.root() / ".git/BISECT_LOG", "");
    EXPECT_EQ(git_core::operation_state(s.r()), OperationKind::none);
}

TEST(OutcomeAfter, SuccessGivesTheCallersKindWithHead) {
    StashRepo s;
    auto r = apply_rule(s, run(0, ""));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // The made-up run changed nothing in the repository, so the hash can only come from reading
    // HEAD afterwards.
    EXPECT_EQ(*r, (OperationOutcome{OutcomeKind::merged, s.repo.rev("HEAD"), {}}));
}

TEST(OutcomeAfter, SuccessOnAnUnbornBranchHasNoHash) {
    // A plain TestRepo is used because a StashRepo already has a commit. Here HEAD names a branch
    // that does not exist yet, which must give an empty hash and not an error.
    fixtures::TestRepo repo;
    auto handle = git_core::open_repository(repo.root());
    ASSERT_TRUE(handle.has_value());
    git_core::cli::GitProgram git;
    git_core::cli::ReadCancelFlag cancel{false};
    auto r = git_core::history::outcome_after(git, **handle, kArgs, run(0, ""), OutcomeKind::done, std::nullopt,
                                              cancel);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, (OperationOutcome{OutcomeKind::done, std::nullopt, {}}));
}

TEST(OutcomeAfter, ExitOneWithMergeAndConflictsStopsOnConflicts) {
    StashRepo s;
    stop_merge(s);
    auto r = apply_rule(s, run(1));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // Only the exit status is made up; the merge really has stopped, and the conflicts and their
    // kinds are read from the repository.
    EXPECT_EQ(*r, (OperationOutcome{OutcomeKind::conflicts, s.repo.rev("HEAD"), kBoth}));
}

TEST(OutcomeAfter, OtherEndsAreGitsFailure) {
    StashRepo s;
    expect_git_failed(apply_rule(s, run(1)));  // no operation in progress
    fixtures::write_file(s.repo.root() / ".git/BISECT_LOG", "");
    expect_git_failed(apply_rule(s, run(1)));  // a bisect is no operation
    std::filesystem::remove(s.repo.root() / ".git/BISECT_LOG");
    // The empty directory alone makes the repository count as being in a rebase. An operation in
    // progress is not enough for a stop: there must be unmerged paths too.
    std::filesystem::create_directories(s.repo.root() / ".git/rebase-merge");
    expect_git_failed(apply_rule(s, run(1)));  // a rebase without unmerged paths
    std::filesystem::remove_all(s.repo.root() / ".git/rebase-merge");
    // From here on the operation and the conflicts are real, so the exit status alone decides:
    // 128, 2 and no status are all failures, where 1 would be a stop.
    stop_merge(s);
    expect_git_failed(apply_rule(s, run(128)));
    expect_git_failed(apply_rule(s, run(2)));
    expect_git_failed(apply_rule(s, run(std::nullopt)));
}

TEST(OutcomeAfter, SnapshotTellsOldConflictsFromNewOnes) {
    StashRepo s;
    stop_merge(s);
    std::string head = s.repo.rev("HEAD");
    // HEAD and the conflicts are the same as before the run, so git got nowhere: this is the old
    // stop, and the run counts as failed.
    expect_git_failed(apply_rule(s, run(1), OperationSnapshot{head, kBoth}));
    // Each snapshot differs from the present state in one part: another HEAD, no HEAD, one
    // conflict fewer, or no conflicts. A single difference is enough to make the stop a new one.
    for (const OperationSnapshot& other :
         {OperationSnapshot{std::string(40, '1'), kBoth}, OperationSnapshot{std::nullopt, kBoth},
          OperationSnapshot{head, {kBoth[0]}}, OperationSnapshot{head, {}}}) {
        auto r = apply_rule(s, run(1), other);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(r->kind, OutcomeKind::conflicts);
        // All present conflicts are reported, not just the added ones: with only f.txt in the
        // snapshot, both f.txt and g.txt come back.
        EXPECT_EQ(r->conflicts, kBoth);
    }
}

TEST(OutcomeAfter, KindNamesInOrder) {
    std::vector<std::string_view> names;
    for (auto k : {OutcomeKind::fast_forward, OutcomeKind::merged, OutcomeKind::done, OutcomeKind::up_to_date,
                   OutcomeKind::conflicts})
        names.push_back(git_core::history::outcome_kind_name(k));
    EXPECT_EQ(names, (std::vector<std::string_view>{"fast-forward", "merged", "done", "up-to-date", "conflicts"}));
}

TEST(OutcomeAfter, GitWarningsAreTheWarningLines) {
    struct Case {
        std::string_view err;
        std::optional<std::string> warning;
    };
    // Only lines that begin with "warning:" count. In the third case the carriage return and the
    // hint are dropped, the last line counts without a newline, and the two are joined by one
    // newline. No warning gives nullopt, not an empty string.
    const Case cases[] = {
        {"", std::nullopt},
        {"hint: use --continue\nerror: nothing\n", std::nullopt},
        {"warning: one\r\nhint: h\nwarning: two", "warning: one\nwarning: two"},
        {"  warning: indented is not git's form\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(git_core::history::git_warnings(c.err), c.warning) << c.err;
}

}  // namespace
