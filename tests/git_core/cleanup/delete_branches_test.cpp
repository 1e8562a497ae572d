// Deleting picked branches: each outcome against what `git branch --list`
// and `git worktree list` show afterwards.
#include "git_core/cleanup/delete_branches.hpp"
#include "support.hpp"

#include <csignal>
#include <future>

namespace {

using namespace cleanup_test;
namespace cleanup = git_core::cleanup;
using cleanup::StayReason;

// One row of the expected table. Rows are matched to results by position, so they must stand in
// the order the branches were picked; an empty reason goes with a deleted branch.
struct Expect {
    std::string name;
    bool deleted;
    std::optional<StayReason> reason;
    bool worktree_removed;
};

// Builds one branch for each outcome in a single repository, deletes them all in one call, then
// checks the reported outcomes and git's own listings against the same table.
TEST(DeleteBranches, OutcomesAgreeWithGit) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "a\n");
    auto tip = [&](const std::string& b) { return repo.rev(b); };
    repo.git({"branch", "plain"});
    repo.git({"branch", "moved"});
    // Taken before the ref moves, so the tip handed over for "moved" is out of date by the time
    // the deletion runs.
    const std::string moved_tip = tip("moved");
    repo.git({"update-ref", "refs/heads/moved", repo.commit("later")});
    // The "later" commit was made on main. Stepping back puts main on the base commit again, where
    // "plain" still points; otherwise main_tip would not match that branch and it would count as
    // moved too.
    repo.git({"reset", "-q", "--hard", "HEAD~1"});
    // A symbolic ref resolves to main's commit, so its tip matches what is asked. It is still
    // expected to be reported as missing and to stay listed.
    repo.git({"symbolic-ref", "refs/heads/sym", "refs/heads/main"});
    auto clean_wt = repo.add_worktree("wt-clean");
    auto dirty_wt = repo.add_worktree("wt-dirty");
    // Changes a tracked file, which makes git refuse to remove this worktree without force.
    fixtures::write_file(dirty_wt / "a.txt", "changed\n");
    auto other_wt = repo.add_worktree("wt-other");
    // The worktree no longer holds the branch it was made with, nor "was-in-other", which is
    // picked below with this path. That mismatch is what gives worktree_moved.
    fixtures::git(other_wt, {"switch", "-q", "-c", "someone-else"});
    repo.git({"branch", "was-in-other", "main"});

    const std::string main_tip = tip("main");
    // The second field is the tip the branch is expected to have, the third the worktree expected
    // to hold it, if there is one.
    std::vector<cleanup::BranchToDelete> picked{
        {"plain", main_tip, std::nullopt},
        {"moved", moved_tip, std::nullopt},
        {"never-there", main_tip, std::nullopt},
        {"sym", main_tip, std::nullopt},
        {"wt-clean", main_tip, clean_wt.string()},
        {"wt-dirty", main_tip, dirty_wt.string()},
        {"was-in-other", main_tip, other_wt.string()},
    };
    git_core::cli::GitProgram git;
    git_core::cli::CancelFlag cancel{false};
    auto out = cleanup::delete_branches(git, *open(repo.root()), picked, cancel);
    ASSERT_TRUE(out) << out.error().message();

    const std::vector<Expect> expected{
        {"plain", true, std::nullopt, false},
        {"moved", false, StayReason::moved, false},
        {"never-there", false, StayReason::missing, false},
        {"sym", false, StayReason::missing, false},
        {"wt-clean", true, std::nullopt, true},
        {"wt-dirty", false, StayReason::worktree, false},
        {"was-in-other", false, StayReason::worktree_moved, false},
    };
    // Must stop the test on a mismatch, since the loop indexes both lists by the same position.
    ASSERT_EQ(out->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& o = (*out)[i];
        SCOPED_TRACE(o.name);
        EXPECT_EQ(o.name, expected[i].name);
        EXPECT_EQ(o.deleted, expected[i].deleted);
        EXPECT_EQ(o.reason, expected[i].reason);
        EXPECT_EQ(o.worktree_removed, expected[i].worktree_removed);
        // Only a refused worktree removal or a failed deletion carries text; moved, missing and
        // worktree_moved are told by the reason alone.
        bool has_message = o.reason == StayReason::worktree || o.reason == StayReason::failed;
        EXPECT_EQ(o.message.has_value(), has_message);
    }
    // Index 5 is "wt-dirty": git's own wording has to come through in the message.
    EXPECT_NE((*out)[5].message->find("contains modified or untracked files"), std::string::npos) << *(*out)[5].message;

    // What git lists now.
    auto listed = lines(repo.git({"branch", "--list", "--format=%(refname:short)"}));
    std::set<std::string> branches(listed.begin(), listed.end());
    for (const auto& e : expected)
        if (e.name != "never-there") {
            EXPECT_EQ(branches.contains(e.name), !e.deleted) << e.name;
        }
    EXPECT_EQ(tip("moved"), repo.rev("refs/heads/moved"));
    const std::string worktrees = repo.git({"worktree", "list", "--porcelain"});
    // The newline ties the match to the end of the path line, so a longer path with the same
    // beginning cannot match.
    EXPECT_EQ(worktrees.find(clean_wt.string() + "\n"), std::string::npos);
    EXPECT_NE(worktrees.find(dirty_wt.string() + "\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(clean_wt));
    EXPECT_TRUE(std::filesystem::exists(dirty_wt / "a.txt"));
}

// The main worktree and the open one are never removed, whatever is asked.
TEST(DeleteBranches, NeverRemovesTheMainOrTheOpenWorktree) {
    fixtures::TestRepo repo;
    repo.commit("base");
    // The handle is opened on this linked worktree, so the two requests cover both protected
    // cases: the main worktree and the open one. Both tips are right, so a moved tip cannot be the
    // cause of the refusal.
    auto open_wt = repo.add_worktree("opened");
    git_core::cli::GitProgram git;
    git_core::cli::CancelFlag cancel{false};
    const std::string tip = repo.rev("main");
    auto out = cleanup::delete_branches(
        git, *open(open_wt), {{"main", tip, repo.root().string()}, {"opened", tip, open_wt.string()}}, cancel);
    ASSERT_TRUE(out) << out.error().message();
    for (const auto& o : *out) {
        SCOPED_TRACE(o.name);
        EXPECT_FALSE(o.deleted);
        EXPECT_EQ(o.reason, StayReason::worktree);
    }
    EXPECT_TRUE(std::filesystem::exists(open_wt / ".git"));
    EXPECT_EQ(lines(repo.git({"branch", "--list", "--format=%(refname:short)"})),
              (std::vector<std::string>{"main", "opened"}));
}

// The flag is set before the call, yet each picked branch still gets an outcome, in the order
// picked.
TEST(DeleteBranches, CancelledLeavesTheRestStopped) {
    fixtures::TestRepo repo;
    repo.commit("base");
    repo.git({"branch", "a"});
    repo.git({"branch", "b"});
    git_core::cli::GitProgram git;
    git_core::cli::CancelFlag cancel{true};
    const std::string tip = repo.rev("main");
    auto out = cleanup::delete_branches(git, *open(repo.root()), {{"a", tip, {}}, {"b", tip, {}}}, cancel);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& o = (*out)[i];
        EXPECT_EQ(o.name, i == 0 ? "a" : "b");
        EXPECT_FALSE(o.deleted);
        EXPECT_EQ(o.reason, StayReason::stopped);
        EXPECT_EQ(o.message, std::nullopt);
        EXPECT_FALSE(o.worktree_removed);
    }
    // No write was begun, so the flag does not report one; compare the test that cancels during a
    // removal.
    EXPECT_FALSE(cancel.writing());
    EXPECT_EQ(lines(repo.git({"branch", "--list", "--format=%(refname:short)"})),
              (std::vector<std::string>{"a", "b", "main"}));
}

// A git that stands in for the real one only when asked to remove a
// worktree; every other run goes to the real git.
struct RemovalStandIn {
    fixtures::TempDir dir{"talvoru-remove-standin"};
    git_core::cli::GitProgram git;
    // on_remove is shell text placed before "; }", so it must not end in a semicolon itself. If it
    // exits, the real git is not reached; if it runs through, the script goes on to exec git with
    // the same arguments and the removal really happens.
    explicit RemovalStandIn(const std::string& on_remove) {
        fixtures::write_script(dir / "git",
                               "for a; do [ \"$a\" = remove ] && { " + on_remove + "; }; done\nexec git \"$@\"\n");
        git.set(dir / "git");
    }
};

// A removal that git answers on its standard output only still names git's words.
TEST(DeleteBranches, WorktreeRefusalOnStandardOutputIsTheMessage) {
    fixtures::TestRepo repo;
    repo.commit("base");
    auto wt = repo.add_worktree("held");
    RemovalStandIn stand_in("echo 'refused on stdout'; exit 1");
    git_core::cli::CancelFlag cancel{false};
    auto out = cleanup::delete_branches(stand_in.git, *open(repo.root()), {{"held", repo.rev("main"), wt.string()}},
                                        cancel);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ((*out)[0].reason, StayReason::worktree);
    // echo ends its line with a newline, and the message is expected without it.
    EXPECT_EQ((*out)[0].message, "refused on stdout");
    EXPECT_NE(repo.git({"worktree", "list", "--porcelain"}).find(wt.string() + "\n"), std::string::npos);
}

// Cancelling (or the operation's deadline) while a branch's worktree is
// being removed stops nothing of that branch: the removal is a write and
// runs to its end, then the branch is deleted; the later ones are "stopped".
// The flag set before a branch's first write stops that branch whole.
TEST(DeleteBranches, CancelLetsABegunRemovalEndAndStopsTheRest) {
    fixtures::TestRepo repo;
    repo.commit("base");
    auto wt = repo.add_worktree("held");
    repo.git({"branch", "later"});
    // The pid file shows that the removal has begun, and the sleep leaves time to set the flag
    // before the real git takes over.
    RemovalStandIn stand_in("echo $$ > '" + (repo.base() / "remove.pid").string() + "'; sleep 1");
    git_core::cli::CancelFlag cancel{false};
    const std::string tip = repo.rev("main");
    auto handle = open(repo.root());
    // The call blocks until the removal ends, so it needs its own thread. The lambda borrows the
    // locals above; the future is declared after them and waits for the thread when destroyed, so
    // they outlive it even if an assertion returns early.
    auto run = std::async(std::launch::async, [&] {
        return cleanup::delete_branches(stand_in.git, *handle, {{"held", tip, wt.string()}, {"later", tip, {}}},
                                        cancel);
    });
    // Setting the flag before this point could stop "held" as well, instead of only "later".
    ASSERT_TRUE(fixtures::wait_for_pid_file(repo.base() / "remove.pid"));
    cancel = true;
    auto out = run.get();
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_EQ(out->size(), 2u);
    EXPECT_TRUE((*out)[0].deleted) << (*out)[0].message.value_or("");
    EXPECT_TRUE((*out)[0].worktree_removed);
    EXPECT_EQ((*out)[1].reason, StayReason::stopped);
    // The removal was a write, and the flag still reports it after the call has returned.
    EXPECT_TRUE(cancel.writing());
    EXPECT_FALSE(std::filesystem::exists(wt));
    EXPECT_EQ(lines(repo.git({"branch", "--list", "--format=%(refname:short)"})),
              (std::vector<std::string>{"later", "main"}));
}

// With core.ignorecase on, "Topic" and "topic" count as one name, so the worktree is removed for
// the request; with it off, the worktree is seen as holding another branch and stays.
TEST(DeleteBranches, WorktreeBranchComparedUnderIgnoreCase) {
    for (bool fold : {false, true}) {
        SCOPED_TRACE(fold);
        fixtures::TestRepo repo;
        repo.commit("base");
        repo.git({"config", "core.ignorecase", fold ? "true" : "false"});
        auto wt = repo.add_worktree("Topic");
        git_core::cli::GitProgram git;
        git_core::cli::CancelFlag cancel{false};
        // Asked for "topic": the worktree holds "Topic".
        repo.git({"branch", "topic"});
        auto out = cleanup::delete_branches(git, *open(repo.root()), {{"topic", repo.rev("main"), wt.string()}},
                                            cancel);
        ASSERT_TRUE(out);
        // The explicit optional gives both arms of the conditional a common type.
        EXPECT_EQ((*out)[0].reason, fold ? std::nullopt : std::optional(StayReason::worktree_moved));
        EXPECT_EQ((*out)[0].worktree_removed, fold);
    }
}

}  // namespace
