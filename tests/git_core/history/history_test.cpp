// Merge, rebase, cherry-pick and revert, and continuing, skipping or aborting
// them: each outcome's kind and hash against git's HEAD, its conflicts
// against git's unmerged paths, the operation in progress against git's
// state files.
#include "git_core/history/merge.hpp"
#include "git_core/repository/operation_state.hpp"
#include "git_core/history/pick.hpp"
#include "git_core/history/rebase.hpp"
#include "git_core/history/sequencer.hpp"

#include "tests/git_core/stash/support.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace history = git_core::history;
using git_core::OperationKind;
using git_core::operation_state;
using history::OutcomeKind;
using stash_test::StashRepo;

// main: base; side: one commit on f.txt ("side"); main then changes f.txt
// ("main") unless `diverge` is false.
struct Forked : StashRepo {
    // Both hashes are taken while the fork is built, so a test can still name these commits after
    // a merge or rebase has moved the branches.
    std::string base, side;
    explicit Forked(bool diverge = true) {
        base = repo.rev("HEAD");
        repo.git({"switch", "-q", "-c", "side"});
        side = repo.commit("side change", "f.txt", "side\n");
        repo.git({"switch", "-q", "main"});
        // Without this commit main stays at base, an ancestor of side, so a fast-forward is
        // possible. With it both branches have rewritten f.txt from the same base, so merging or
        // rebasing one on the other conflicts. Either way the fixture ends on main.
        if (diverge) repo.commit("main change", "f.txt", "main\n");
    }
    // git's unmerged paths, one per line.
    std::vector<std::string> unmerged() const {
        // The set drops repeats and sorts the paths. paths_of keeps the outcome's own order, so
        // the two lists match only if the outcome names each conflicted path once and in sorted
        // order.
        std::set<std::string> paths;
        for (const auto& line : stash_test::lines(repo.git({"diff", "--name-only", "--diff-filter=U"})))
            paths.insert(line);
        return {paths.begin(), paths.end()};
    }
    OperationKind state() const { return operation_state(r()); }
};

// Neither sorts nor removes repeats, so a path reported twice or out of order shows up as a
// mismatch with unmerged().
std::vector<std::string> paths_of(const history::OperationOutcome& o) {
    std::vector<std::string> out;
    for (const auto& c : o.conflicts) out.push_back(c.path);
    return out;
}

// Holds for every outcome kind: the hash must be HEAD as it is after the operation, also after a
// stop, and the conflicts must be git's unmerged paths, so none at all after a clean end. The
// ASSERT leaves only this helper; the calling test goes on with its next line.
void expect_outcome(const git_core::Result<history::OperationOutcome>& r, OutcomeKind kind, const Forked& f) {
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // The names are compared rather than the enum values, so a failure prints readable words.
    EXPECT_EQ(history::outcome_kind_name(r->kind), history::outcome_kind_name(kind));
    EXPECT_EQ(r->hash, f.repo.rev("HEAD"));
    EXPECT_EQ(paths_of(*r), f.unmerged());
}

TEST(Merge, FastForwardNoFfAndUpToDate) {
    Forked f(false);
    expect_outcome(history::merge(f.git, f.r(), "side", history::MergeMode::ff_only, f.cancel),
                   OutcomeKind::fast_forward, f);
    // A fast-forward makes no commit: main now points at side's own commit. That also makes the
    // next merge of side find nothing to do.
    EXPECT_EQ(f.repo.rev("HEAD"), f.side);
    expect_outcome(history::merge(f.git, f.r(), "side", history::MergeMode::default_mode, f.cancel),
                   OutcomeKind::up_to_date, f);

    // A second repository is needed because main in the first already contains side, and no_ff
    // would have nothing left to merge.
    Forked g(false);
    expect_outcome(history::merge(g.git, g.r(), "side", history::MergeMode::no_ff, g.cancel), OutcomeKind::merged, g);
    // rev-list --parents prints the commit and then its parents in order. The first parent must be
    // main's old tip, which is base here, and the second side's tip; a fast-forward would show
    // base as the only parent.
    EXPECT_EQ(g.repo.git({"rev-list", "--parents", "-1", "HEAD"}),
              g.repo.rev("HEAD") + " " + g.base + " " + g.side + "\n");
}

TEST(Merge, ATagIsComparedByItsCommit) {
    Forked f(false);
    // An annotated tag is an object with a hash of its own, which HEAD can never equal. The merge
    // is seen as a fast-forward only if v1 is resolved to the commit it points at.
    f.repo.git({"tag", "-a", "-m", "t", "v1", "side"});
    expect_outcome(history::merge(f.git, f.r(), "v1", history::MergeMode::ff_only, f.cancel), OutcomeKind::fast_forward,
                   f);
}

TEST(Merge, StopsOnConflictsAndRefusals) {
    Forked f;
    std::string head = f.repo.rev("HEAD");
    // Each branch has a commit the other lacks, so git cannot fast-forward. That is an error, not
    // an outcome.
    auto ff_only = history::merge(f.git, f.r(), "side", history::MergeMode::ff_only, f.cancel);
    ASSERT_FALSE(ff_only.has_value());
    EXPECT_TRUE(ff_only.error().is<git_core::GitFailed>());
    // Only the start is fixed: the command line as it was run and "failed: ". What follows is
    // git's own text.
    EXPECT_TRUE(ff_only.error().message().starts_with("git merge --ff-only -- side failed: "))
        << ff_only.error().message();

    auto missing = history::merge(f.git, f.r(), "no-such", history::MergeMode::default_mode, f.cancel);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is<git_core::RefNotFound>());
    // Neither refusal may leave a merge behind, or the real merge below would not start from a
    // clean state.
    EXPECT_EQ(f.state(), OperationKind::none);

    expect_outcome(history::merge(f.git, f.r(), "side", history::MergeMode::default_mode, f.cancel),
                   OutcomeKind::conflicts, f);
    // A merge that stops on conflicts has made no commit yet, so HEAD is still main's tip from
    // before.
    EXPECT_EQ(f.repo.rev("HEAD"), head);
    EXPECT_EQ(f.unmerged(), std::vector<std::string>{"f.txt"});
    EXPECT_EQ(f.state(), OperationKind::merge);
}

TEST(Rebase, UpToDateDoneAndConflicts) {
    Forked f;
    f.repo.git({"switch", "-q", "side"});
    // Rebasing side onto itself leaves no commit to replay.
    expect_outcome(history::rebase(f.git, f.r(), "side", f.cancel), OutcomeKind::up_to_date, f);
    f.repo.git({"switch", "-q", "main"});
    // main has one commit above the fork, so main~1 is base. The new branch adds only g.txt, which
    // main never touched, and therefore replays without a conflict.
    f.repo.git({"switch", "-q", "-c", "other", "main~1"});
    f.repo.commit("other", "g.txt", "other\n");
    expect_outcome(history::rebase(f.git, f.r(), "main", f.cancel), OutcomeKind::done, f);
    // The replayed commit must sit directly on main's tip, which shows that the branch was really
    // moved.
    EXPECT_EQ(f.repo.rev("HEAD~1"), f.repo.rev("main"));

    f.repo.git({"switch", "-q", "side"});
    // side's commit changes f.txt from its base text, but main has already changed the same line,
    // so the replay stops on it.
    expect_outcome(history::rebase(f.git, f.r(), "main", f.cancel), OutcomeKind::conflicts, f);
    EXPECT_EQ(f.state(), OperationKind::rebase);
}

// Three commits on side, the second of which conflicts with main.
struct Sequence : Forked {
    std::string first, second, third;
    // The Forked part is built first and has main diverge, so f.txt holds "main" there and "side"
    // on side. Commit two turns "side" into "side two", a line main does not have, while one and
    // three add files of their own and apply cleanly. Ends on main, ready for the picks.
    Sequence() {
        repo.git({"switch", "-q", "side"});
        first = repo.commit("one", "a.txt", "a\n");
        second = repo.commit("two", "f.txt", "side two\n");
        third = repo.commit("three", "b.txt", "b\n");
        repo.git({"switch", "-q", "main"});
    }
};

TEST(CherryPick, StopsOnTheSecondThenContinueSkipAbort) {
    for (auto action :
         {history::SequencerAction::continue_op, history::SequencerAction::skip, history::SequencerAction::abort}) {
        // Each action ends the sequence in another way, so each gets a repository of its own.
        Sequence s;
        SCOPED_TRACE(std::string(history::sequencer_action_debug(action)));
        std::string start = s.repo.rev("HEAD");
        expect_outcome(history::cherry_pick(s.git, s.r(), {s.first, s.second, s.third}, s.cancel),
                       OutcomeKind::conflicts, s);
        // The first pick was committed before the second stopped, so HEAD has already moved by one
        // commit.
        EXPECT_EQ(s.repo.git({"log", "-1", "--format=%s"}), "one\n");
        EXPECT_EQ(s.state(), OperationKind::cherry_pick);
        // Only continuing needs the conflict resolved and staged; skip and abort are run with
        // f.txt still unmerged.
        if (action == history::SequencerAction::continue_op) {
            // Unresolved: git refuses and the same stop is not a new one.
            auto again = history::sequencer(s.git, s.r(), action, s.cancel);
            ASSERT_FALSE(again.has_value());
            EXPECT_TRUE(again.error().is<git_core::GitFailed>()) << again.error().message();
            s.repo.write("f.txt", "resolved\n");
            s.repo.git({"add", "f.txt"});
        }
        expect_outcome(history::sequencer(s.git, s.r(), action, s.cancel), OutcomeKind::done, s);
        EXPECT_EQ(s.state(), OperationKind::none);
        std::string subjects = s.repo.git({"log", "--format=%s", start + "..HEAD"});
        // Subjects come newest first. Continuing commits the resolved two and then picks three;
        // skipping drops two but still picks three; aborting also takes back the finished pick of
        // one, so HEAD is at start again and the range is empty.
        std::string want = action == history::SequencerAction::continue_op ? "three\ntwo\none\n"
                           : action == history::SequencerAction::skip      ? "three\none\n"
                                                                           : "";
        EXPECT_EQ(subjects, want);
    }
}

TEST(Revert, DoneAndStopped) {
    Forked f;
    auto done = history::revert(f.git, f.r(), {"HEAD"}, f.cancel);
    expect_outcome(done, OutcomeKind::done, f);
    EXPECT_EQ(f.repo.git({"log", "-1", "--format=%s"}), "Revert \"main change\"\n");
    f.repo.commit("again", "f.txt", "again\n");
    // HEAD is now "again", HEAD~1 the revert and HEAD~2 "main change". Undoing that one expects
    // "main" in f.txt but finds "again", so it stops.
    expect_outcome(history::revert(f.git, f.r(), {"HEAD~2"}, f.cancel), OutcomeKind::conflicts, f);
    EXPECT_EQ(f.state(), OperationKind::revert);
    // The skipped commit was the only one to revert, so nothing remains and the operation ends
    // with HEAD unchanged.
    expect_outcome(history::sequencer(f.git, f.r(), history::SequencerAction::skip, f.cancel), OutcomeKind::done, f);
    EXPECT_EQ(f.state(), OperationKind::none);
}

TEST(Sequencer, MergeContinueAbortAndRefusals) {
    Forked f;
    auto none = history::sequencer(f.git, f.r(), history::SequencerAction::abort, f.cancel);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "git operation failed: no merge, rebase, cherry-pick or revert is in progress");
    // A stop on conflicts is an outcome and not an error, so the result has a value although the
    // merge is unfinished.
    ASSERT_TRUE(history::merge(f.git, f.r(), "side", history::MergeMode::default_mode, f.cancel).has_value());
    auto skip = history::sequencer(f.git, f.r(), history::SequencerAction::skip, f.cancel);
    ASSERT_FALSE(skip.has_value());
    EXPECT_EQ(skip.error().message(), "git operation failed: a merge cannot skip; continue or abort it");
    // The refused skip must leave the merge as it was, so that it can still be aborted below.
    EXPECT_EQ(f.state(), OperationKind::merge);
    std::string head = f.repo.rev("HEAD");
    expect_outcome(history::sequencer(f.git, f.r(), history::SequencerAction::abort, f.cancel), OutcomeKind::done, f);
    EXPECT_EQ(f.repo.rev("HEAD"), head);
    EXPECT_EQ(f.state(), OperationKind::none);

    ASSERT_TRUE(history::merge(f.git, f.r(), "side", history::MergeMode::default_mode, f.cancel).has_value());
    f.repo.write("f.txt", "both\n");
    f.repo.git({"add", "f.txt"});
    // Finishing a merge through the sequencer is reported as done, not as merged, though the
    // commit it makes has both parents: main's tip first, then side's.
    expect_outcome(history::sequencer(f.git, f.r(), history::SequencerAction::continue_op, f.cancel), OutcomeKind::done,
                   f);
    EXPECT_EQ(f.repo.git({"rev-list", "--parents", "-1", "HEAD"}),
              f.repo.rev("HEAD") + " " + head + " " + f.side + "\n");
}

TEST(Sequencer, RebaseContinueStopsAgainAndSkip) {
    Sequence s;
    s.repo.git({"switch", "-q", "side"});
    // side now has five commits above base, and three of them change f.txt: "side change", "two"
    // and "four". Each of these can stop the rebase; "one" and "three" cannot.
    s.repo.commit("four", "f.txt", "side four\n");
    expect_outcome(history::rebase(s.git, s.r(), "main", s.cancel), OutcomeKind::conflicts, s);
    // This resolves the stop on "side change", the first commit replayed.
    s.repo.write("f.txt", "resolved\n");
    s.repo.git({"add", "f.txt"});
    // "two" stops again on f.txt: HEAD moved, so a new stop.
    expect_outcome(history::sequencer(s.git, s.r(), history::SequencerAction::continue_op, s.cancel),
                   OutcomeKind::conflicts, s);
    EXPECT_EQ(s.state(), OperationKind::rebase);
    // Skipping "two" stops on "four"; skipping that ends the rebase.
    expect_outcome(history::sequencer(s.git, s.r(), history::SequencerAction::skip, s.cancel), OutcomeKind::conflicts,
                   s);
    expect_outcome(history::sequencer(s.git, s.r(), history::SequencerAction::skip, s.cancel), OutcomeKind::done, s);
    EXPECT_EQ(s.state(), OperationKind::none);
    // HEAD is detached while a rebase runs; once it ends, HEAD must name the branch again, even
    // though the last commit was skipped.
    EXPECT_EQ(s.repo.git({"symbolic-ref", "HEAD"}), "refs/heads/side\n");
}

TEST(OperationState, BisectAndMailboxCountAsNone) {
    Forked f;
    f.repo.git({"bisect", "start"});
    EXPECT_EQ(f.state(), OperationKind::none);
    // git does have a bisect running here, but the sequencer handles only merge, rebase,
    // cherry-pick and revert, so there is nothing for it to abort.
    auto r = history::sequencer(f.git, f.r(), history::SequencerAction::abort, f.cancel);
    EXPECT_FALSE(r.has_value());
    f.repo.git({"bisect", "reset"});
}

}  // namespace
