// Undo and redo of the latest commit with move_head, its refusals, and reset
// in its three modes, compared with git's reflog, ORIG_HEAD, index and status.
#include "git_core/branches/move_head.hpp"
#include "git_core/branches/reset.hpp"

#include "tests/git_core/stash/support.hpp"

#include <gtest/gtest.h>

namespace {

namespace br = git_core::branches;
using stash_test::StashRepo;

// Moves HEAD between two commits and checks what each move touches and what it leaves alone. Undo
// holds a first commit (parent) and a second one that changes f.txt (tip); its move() passes the
// commit the caller believes HEAD is at, the target, and the branch expected to be checked out.
// Refusals come in kinds: HEAD is not where the caller thought, an unfinished operation or
// conflict holds it, or an id names no commit. The reset tests use the same two commits, and their
// modes differ in whether index and files follow HEAD.
struct Undo : StashRepo {
    std::string parent, tip;
    Undo() {
        parent = repo.rev("HEAD");
        tip = repo.commit("second", "f.txt", "two\n");
    }
    // Newest HEAD entry only, as the commit id followed by the reflog message.
    std::string reflog() const { return repo.git({"reflog", "-1", "--format=%H %gs"}); }
    // Lists mode, blob id and stage of each entry, so two equal texts mean the same staged
    // content.
    std::string index() const { return repo.git({"ls-files", "-s"}); }
    // The default expects main to be checked out; nullopt stands for a detached HEAD.
    git_core::Result<void> move(const std::string& from, const std::string& to,
                                std::optional<std::string> branch = std::string("refs/heads/main")) {
        return br::move_head(git, r(), {from, to, std::move(branch)}, cancel);
    }
};

void expect_held(const git_core::Result<void>& r, const std::string& reason) {
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().is<git_core::HeadHeld>()) << r.error().message();
    EXPECT_EQ(r.error().message(), "HEAD is held: " + reason);
}

// An empty actual stands for a HEAD without a commit, as on a new orphan branch, and changes the
// wording to "it names no commit".
void expect_moved(const git_core::Result<void>& r, const std::string& actual, const std::string& expected) {
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().is<git_core::HeadMoved>()) << r.error().message();
    std::string where = actual.empty() ? "it names no commit" : "it is at " + actual;
    EXPECT_EQ(r.error().message(), "HEAD moved: " + where + ", not at " + expected);
}

// The move behaves like a soft reset, down to the reflog text and ORIG_HEAD. Redo is the same call
// with the two ids swapped.
TEST(MoveHead, UndoAndRedoOnABranchKeepIndexAndWorkTree) {
    Undo u;
    std::string index = u.index();
    ASSERT_TRUE(u.move(u.tip, u.parent).has_value());
    EXPECT_EQ(u.repo.rev("HEAD"), u.parent);
    EXPECT_EQ(u.repo.git({"symbolic-ref", "HEAD"}), "refs/heads/main\n");
    EXPECT_EQ(u.reflog(), u.parent + " reset: moving to " + u.parent + "\n");
    EXPECT_EQ(u.repo.rev("ORIG_HEAD"), u.tip);
    EXPECT_EQ(u.index(), index) << "the undone commit stays staged";
    EXPECT_EQ(fixtures::read_file(u.repo.root() / "f.txt"), "two\n");
    // "M." means changed in the index and unchanged in the work tree. The first blob is f.txt in
    // parent, now HEAD, and the second is the staged one from tip.
    EXPECT_EQ(u.porcelain(), "1 M. N... 100644 100644 100644 " +
                                 u.repo.git({"rev-parse", u.parent + ":f.txt"}).substr(0, 40) + " " +
                                 u.repo.git({"rev-parse", u.tip + ":f.txt"}).substr(0, 40) + " f.txt\n");

    ASSERT_TRUE(u.move(u.parent, u.tip).has_value());
    EXPECT_EQ(u.repo.rev("HEAD"), u.tip);
    EXPECT_EQ(u.reflog(), u.tip + " reset: moving to " + u.tip + "\n");
    EXPECT_EQ(u.repo.rev("ORIG_HEAD"), u.parent);
    // With HEAD back at tip the untouched index matches it again, so status has nothing to list.
    EXPECT_EQ(u.porcelain(), "");
}

TEST(MoveHead, DetachedHeadAndTheSameCommit) {
    Undo u;
    u.repo.git({"switch", "-q", "--detach"});
    ASSERT_TRUE(u.move(u.tip, u.parent, std::nullopt).has_value());
    EXPECT_EQ(u.repo.rev("HEAD"), u.parent);
    EXPECT_EQ(u.repo.rev("main"), u.tip) << "a detached move leaves the branch";
    // Moving to the commit HEAD is already at still counts as a move. Its reflog line equals the
    // one before, so ORIG_HEAD is what tells: it was tip after the first move and is parent now.
    ASSERT_TRUE(u.move(u.parent, u.parent, std::nullopt).has_value());
    EXPECT_EQ(u.reflog(), u.parent + " reset: moving to " + u.parent + "\n");
    EXPECT_EQ(u.repo.rev("ORIG_HEAD"), u.parent);
}

// The branch is part of what the caller must get right. With the right id but the wrong branch the
// message names the same commit twice, "it is at X, not at X".
TEST(MoveHead, HeadMovedWhenNotAsThePageSawIt) {
    Undo u;
    expect_moved(u.move(u.tip, u.parent, std::nullopt), u.tip, u.tip);  // on a branch, none named
    expect_moved(u.move(u.tip, u.parent, std::string("refs/heads/other")), u.tip, u.tip);
    expect_moved(u.move(u.parent, u.tip), u.tip, u.parent);  // update-ref refused: HEAD elsewhere
    EXPECT_EQ(u.repo.rev("HEAD"), u.tip);
    u.repo.git({"switch", "-q", "--detach"});
    expect_moved(u.move(u.tip, u.parent), u.tip, u.tip);  // detached, a branch named
    // The branch name matches this time, but an orphan branch has no commit yet, so there is no id
    // to compare.
    u.repo.git({"switch", "-q", "--orphan", "empty"});
    expect_moved(u.move(u.tip, u.parent, std::string("refs/heads/empty")), "", u.tip);
}

// Each state is made and then cleared before the next, so that a refusal can come only from the
// one under test. side starts at parent and edits f.txt as tip does, which makes both the merge
// and the cherry-pick stop with exit code 1.
TEST(MoveHead, HeadHeldByOperationsSequencesAndConflicts) {
    Undo u;
    u.repo.git({"switch", "-q", "-c", "side", u.parent});
    u.repo.commit("side", "f.txt", "side\n");
    u.repo.git({"switch", "-q", "main"});
    ASSERT_EQ(fixtures::git_result(u.repo.root(), {"merge", "-q", "side"}).code, 1);
    expect_held(u.move(u.tip, u.parent), "a merge is in progress");
    u.repo.git({"merge", "--abort"});
    ASSERT_EQ(fixtures::git_result(u.repo.root(), {"cherry-pick", "side"}).code, 1);
    expect_held(u.move(u.tip, u.parent), "a cherry-pick is in progress");
    u.repo.git({"cherry-pick", "--abort"});
    // Conflicts without an operation: a stash applied over a change.
    u.repo.write("f.txt", "stashed\n");
    u.repo.git({"stash", "-q"});
    u.repo.commit("third", "f.txt", "three\n");
    ASSERT_EQ(fixtures::git_result(u.repo.root(), {"stash", "apply", "-q"}).code, 1);
    // The third commit moved HEAD, so the current id is passed as the start; a stale one would
    // itself be a reason to refuse.
    expect_held(u.move(u.repo.rev("HEAD"), u.tip), "the index holds conflicts");
    u.repo.git({"reset", "-q", "--hard"});
    std::filesystem::create_directories(u.repo.root() / ".git/sequencer");
    fixtures::write_file(u.repo.root() / ".git/sequencer/todo", "pick 0000000 x\n");
    expect_held(u.move(u.repo.rev("HEAD"), u.tip), "a cherry-pick or revert sequence is in progress");
    std::filesystem::remove_all(u.repo.root() / ".git/sequencer");
    // The file is empty, so its presence alone has to count as a bisect.
    fixtures::write_file(u.repo.root() / ".git/BISECT_LOG", "");
    expect_held(u.move(u.repo.rev("HEAD"), u.tip), "a bisect is in progress");
}

TEST(MoveHead, IdsThatNameNoCommit) {
    Undo u;
    std::string tree = u.repo.git({"rev-parse", "HEAD^{tree}"}).substr(0, 40);
    // The tree is an object that exists but is no commit. The others name nothing here: an unknown
    // id, one of the longer SHA-256 length, and the null id, which update-ref would take as a
    // request to delete the ref.
    for (const std::string& to : {tree, std::string(40, 'a'), std::string(64, 'a'), std::string(40, '0')}) {
        auto r = u.move(u.tip, to);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "ref " + to + " was not found");
    }
    // An unknown start is reported as not found, and not as a HEAD that moved.
    auto from = u.move(std::string(64, 'b'), u.parent);
    ASSERT_FALSE(from.has_value());
    EXPECT_EQ(from.error().message(), "ref " + std::string(64, 'b') + " was not found");
    EXPECT_EQ(u.repo.rev("HEAD"), u.tip);
    // The answer uses the same wording as the refusals above, with nullopt when nothing holds
    // HEAD.
    EXPECT_EQ(br::hold_reason(0), std::nullopt);
    EXPECT_EQ(br::hold_reason(10), "a git am is in progress");
}

TEST(Reset, ThreeModesAgainstGit) {
    struct Case {
        br::ResetMode mode;
        bool index_moves, tree_moves;
    };
    for (const auto& c : std::vector<Case>{{br::ResetMode::soft, false, false},
                                           {br::ResetMode::mixed, true, false},
                                           {br::ResetMode::hard, true, true}}) {
        // Each mode needs a new repository, because the reset before it has already moved HEAD.
        Undo u;
        SCOPED_TRACE(std::string(br::reset_option(c.mode)));
        std::string staged = u.index();
        ASSERT_TRUE(br::reset(u.git, u.r(), "HEAD~1", c.mode, u.cancel).has_value());
        EXPECT_EQ(u.repo.rev("HEAD"), u.parent);
        EXPECT_EQ(u.repo.rev("ORIG_HEAD"), u.tip);
        // Given the text "HEAD~1", git would have written "moving to HEAD~1"; the full id shows
        // that the revision was resolved first.
        EXPECT_EQ(u.reflog(), u.parent + " reset: moving to " + u.parent + "\n") << "git got the resolved id";
        EXPECT_EQ(u.index() != staged, c.index_moves);
        EXPECT_EQ(fixtures::read_file(u.repo.root() / "f.txt"), c.tree_moves ? "base\n" : "two\n");
    }
}

// The tag is peeled, so the reflog names the commit and not the tag object. The unknown name gives
// RefNotFound and not GitFailed, because the lookup fails before git is asked to reset.
TEST(Reset, AnnotatedTagGoesToItsCommitAndUnknownRevisionRunsNoGit) {
    Undo u;
    u.repo.git({"tag", "-a", "-m", "t", "v1", u.parent});
    ASSERT_TRUE(br::reset(u.git, u.r(), "v1", br::ResetMode::hard, u.cancel).has_value());
    EXPECT_EQ(u.reflog(), u.parent + " reset: moving to " + u.parent + "\n");
    auto missing = br::reset(u.git, u.r(), "no-such", br::ResetMode::hard, u.cancel);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is<git_core::RefNotFound>()) << missing.error().message();
    EXPECT_EQ(u.reflog(), u.parent + " reset: moving to " + u.parent + "\n");
}

}  // namespace
