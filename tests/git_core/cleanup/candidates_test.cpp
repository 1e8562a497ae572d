// The clean-up candidates of a clone with branches in every state, compared
// with what git says of the same branches: `git branch --merged main`,
// `%(upstream:track)` "[gone]" and, per gone branch, whether
// `git merge-tree --write-tree main <branch>` gives main's own tree.
#include "git_core/cleanup/candidates.hpp"
#include "support.hpp"

#include <algorithm>
#include <fstream>

namespace {

using namespace cleanup_test;
namespace cleanup = git_core::cleanup;

// Sets up clones whose branches are merged, squashed, abandoned, unused or busy, and checks which
// of them are offered for clean-up and why. Scene builds one such clone; the main test runs the
// search on it, then works out the same verdicts from git's output and compares in both
// directions. The other tests each vary one input: which branch counts as main, case folding,
// reflogs, cancellation, record parsing and the time budget. OwnTemp is there to show that the
// trial merges leave no folder behind.
struct Scene : Cloned {
    std::filesystem::path in_worktree = dir.path() / "wt-in";
    Scene() {
        run({"switch", "-q", "-c", "merged"});
        commit("merged work", "m.txt", "m\n");
        run({"switch", "-q", "main"});
        run({"merge", "-q", "--no-ff", "-m", "merge merged", "merged"});
        // Sits on a commit of main with no work of its own, which is the "no-commits" case. main
        // moves on later, but the branch stays reachable from it.
        run({"branch", "fresh"});

        pushed_branch("squashed", "s.txt", "s\n");
        // A squash brings the content to main without making the branch an ancestor, so "branch
        // --merged" does not list it. Only comparing trees can show that its work has arrived.
        run({"merge", "-q", "--squash", "squashed"});
        run({"commit", "-q", "-m", "squash squashed"});
        pushed_branch("abandoned", "ab.txt", "own work\n");

        // The commit is made inside the second worktree and then merged, so the branch is an
        // ordinary merged one that is also checked out elsewhere. It stays a candidate, with that
        // path attached.
        run({"worktree", "add", "-q", "-b", "in-wt", in_worktree.string(), "main"});
        fixtures::write_file(in_worktree / "w.txt", "w\n");
        fixtures::git(in_worktree, {"add", "-A"});
        fixtures::git(in_worktree, {"commit", "-q", "-m", "worktree work"});
        run({"merge", "-q", "--no-ff", "-m", "merge in-wt", "in-wt"});

        // Busy: a rebase stopped on a conflict in one worktree, a bisect in another.
        pushed_branch("rebasing", "a.txt", "one\nTWO\nthree\n");
        // Both sides change the second line, to "TWO" on the branch and "2" on main, which makes
        // the rebase below stop on a conflict.
        commit("main changes two", "a.txt", "one\n2\nthree\n");
        auto rebase_wt = dir.path() / "wt-rebase";
        run({"worktree", "add", "-q", rebase_wt.string(), "rebasing"});
        // A stopped rebase detaches HEAD in its worktree, so the branch is in use although it no
        // longer shows as checked out. EXPECT_ is used because ASSERT_ does not compile in a
        // constructor.
        EXPECT_EQ(fixtures::git_result(rebase_wt, {"rebase", "-q", "main"}).code, 1);
        auto bisect_wt = dir.path() / "wt-bisect";
        // The branch starts on main's tip and gets no commits, so without the bisect it would
        // qualify for clean-up.
        run({"worktree", "add", "-q", "-b", "bisecting", bisect_wt.string(), "main"});
        fixtures::git(bisect_wt, {"bisect", "start"});

        run({"push", "-q", "origin", "main"});
        drop_upstream("squashed");
        drop_upstream("abandoned");
        drop_upstream("rebasing");
    }
};

std::map<std::string, std::string> reasons(const cleanup::CleanupCandidates& c) {
    std::map<std::string, std::string> out;
    for (const auto& x : c.candidates) out[x.name] = std::string(cleanup::reason_text(x.reason));
    return out;
}

TEST(CleanupCandidates, ReasonsAgreeWithGit) {
    OwnTemp temp;
    Scene s;
    auto repo = open(s.work);
    // Counted before the search and again right after it. The comparison has to come ahead of the
    // merge-tree calls further down, since those write objects of their own.
    const std::string objects_before = s.run({"count-objects", "-v"});

    auto result = cleanup::cleanup_candidates(s.git, *repo, s.cancel);
    ASSERT_TRUE(result) << result.error().message();
    // The trial merges wrote nothing into the repository and left no folder.
    EXPECT_EQ(s.run({"count-objects", "-v"}), objects_before);
    EXPECT_EQ(temp.leftovers(), std::vector<std::string>{});
    EXPECT_EQ(result->main, "main");
    const std::map<std::string, std::string> expected{{"abandoned", "gone"},
                                                      {"fresh", "no-commits"},
                                                      {"in-wt", "merged"},
                                                      {"merged", "merged"},
                                                      {"squashed", "gone-applied"}};
    EXPECT_EQ(reasons(*result), expected);

    // git's own answers for the same branches.
    std::set<std::string> merged;
    // Lists every branch reachable from main, including main itself and the bisecting one; the
    // kept set takes those out again.
    for (const auto& name : lines(s.run({"branch", "--format=%(refname:short)", "--merged", "main"})))
        merged.insert(name);
    std::set<std::string> gone;
    // A line such as "squashed [gone]" is cut at its first blank, leaving the branch name.
    for (const auto& line :
         lines(s.run({"for-each-ref", "--format=%(refname:short) %(upstream:track)", "refs/heads/"})))
        if (line.ends_with(" [gone]")) gone.insert(line.substr(0, line.find(' ')));
    const std::string main_tree = s.run({"rev-parse", "main^{tree}"}).substr(0, 40);
    // These must not be offered whatever git says of them: main, and the two branches in use by a
    // rebase and a bisect.
    const std::set<std::string> kept{"main", "rebasing", "bisecting"};
    for (const auto& [name, reason] : reasons(*result)) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(kept.contains(name));
        if (reason == "merged" || reason == "no-commits") {
            EXPECT_TRUE(merged.contains(name));
        } else {
            EXPECT_TRUE(gone.contains(name));
            // Exit code 0 means a merge without conflicts, and the output starts with the
            // resulting tree. For squashed that is main's tree, since s.txt is already there;
            // abandoned would add ab.txt, so its tree differs and it stays plain "gone".
            auto merge = fixtures::git_result(s.work, {"merge-tree", "--write-tree", "main", name});
            bool applied = merge.code == 0 && merge.out.substr(0, 40) == main_tree;
            EXPECT_EQ(reason, applied ? "gone-applied" : "gone");
        }
    }
    // The loop above shows that each candidate is justified; this one and the next show that none
    // is left out.
    for (const auto& name : merged)
        if (!kept.contains(name)) {
            EXPECT_TRUE(reasons(*result).contains(name)) << name;
        }
    for (const auto& name : gone)
        if (!kept.contains(name)) {
            EXPECT_TRUE(reasons(*result).contains(name)) << name;
        }

    for (const auto& c : result->candidates) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.tip, s.run({"rev-parse", "refs/heads/" + c.name}).substr(0, 40));
        bool tracked = c.name == "squashed" || c.name == "abandoned";
        // The remote is still named after the upstream is gone, because it comes from the branch's
        // configuration. The other candidates never had one.
        EXPECT_EQ(c.remote, tracked ? std::optional<std::string>("origin") : std::nullopt);
        EXPECT_EQ(c.worktree, c.name == "in-wt" ? std::optional(s.in_worktree.string()) : std::nullopt);
    }
}

// With neither a main branch nor a remote there is nothing to measure against. That is a
// successful, empty answer, and trunk is not taken as a substitute.
TEST(CleanupCandidates, NoMainBranchIsNoError) {
    fixtures::TestRepo repo({.initial_branch = "trunk"});
    repo.commit("base");
    repo.git({"branch", "other"});
    git_core::cli::GitProgram git;
    git_core::cli::ReadCancelFlag cancel{false};
    auto result = cleanup::cleanup_candidates(git, *open(repo.root()), cancel);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->main, std::nullopt);
    EXPECT_TRUE(result->candidates.empty());
}

// A local main exists as well, so this shows that origin/HEAD is preferred over the familiar name.
TEST(CleanupCandidates, OriginHeadChoosesMain) {
    Cloned c;
    c.run({"switch", "-q", "-c", "develop"});
    c.run({"push", "-q", "-u", "origin", "develop"});
    c.run({"remote", "set-head", "origin", "develop"});
    c.run({"switch", "-q", "main"});
    auto result = cleanup::cleanup_candidates(c.git, *open(c.work), c.cancel);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->main, "develop");
}

// Needs a file system that tells "Main" from "main"; elsewhere git could not create the second
// branch. Once case is ignored, "Main" counts as the main branch and drops out, while the
// unrelated name stays.
TEST(CleanupCandidates, IgnoreCaseFromWorktreeConfigKeepsMainOut) {
    Cloned c;
    c.run({"branch", "Main"});
    c.run({"branch", "STRASSE"});
    auto names = [&] {
        auto result = cleanup::cleanup_candidates(c.git, *open(c.work), c.cancel);
        EXPECT_TRUE(result) << result.error().message();
        std::vector<std::string> out;
        for (const auto& x : result->candidates) out.push_back(x.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Main", "STRASSE"}));
    // Set per worktree, where only git itself reads it.
    c.run({"config", "extensions.worktreeConfig", "true"});
    // The extension has to be on first. Without it, in a repository with a single worktree,
    // --worktree writes to the ordinary config file and the test would prove nothing.
    c.run({"config", "--worktree", "core.ignorecase", "true"});
    EXPECT_EQ(names(), (std::vector<std::string>{"STRASSE"}));
}

// The reflog rule: a branch that never moved reads "no-commits" when it sits
// on a base, tracks nothing or tracks a base; "merged" otherwise.
TEST(CleanupCandidates, ReflogRule) {
    // The branches made from "first" share one commit behind main and differ only in what they
    // track and whether they have a reflog, so those two facts alone decide between the verdicts.
    Cloned c;
    const std::string first = c.run({"rev-parse", "main"}).substr(0, 40);
    c.commit("second", "b.txt", "b\n");
    c.run({"push", "-q", "origin", "main"});
    c.run({"branch", "on-tip"});
    c.run({"branch", "behind", first});
    c.run({"branch", "behind-tracking-feature", first});
    c.run({"config", "branch.behind-tracking-feature.remote", "origin"});
    c.run({"config", "branch.behind-tracking-feature.merge", "refs/heads/feature"});
    // feature has to exist at origin and be fetched; otherwise the branch tracking it would count
    // as gone, not as tracking something other than a base.
    fixtures::git(c.origin.root(), {"branch", "feature", "main"});
    c.run({"fetch", "-q", "origin"});
    c.run({"branch", "behind-tracking-main", first});
    c.run({"config", "branch.behind-tracking-main.remote", "origin"});
    c.run({"config", "branch.behind-tracking-main.merge", "refs/heads/main"});
    c.run({"branch", "no-reflog", first});
    // Without a reflog nothing shows that the branch never moved, so it reads "merged" even though
    // it tracks nothing.
    std::filesystem::remove(c.work / ".git/logs/refs/heads/no-reflog");

    auto result = cleanup::cleanup_candidates(c.git, *open(c.work), c.cancel);
    ASSERT_TRUE(result) << result.error().message();
    const std::map<std::string, std::string> expected{{"behind", "no-commits"},
                                                      {"behind-tracking-feature", "merged"},
                                                      {"behind-tracking-main", "no-commits"},
                                                      {"no-reflog", "merged"},
                                                      {"on-tip", "no-commits"}};
    EXPECT_EQ(reasons(*result), expected);
}

// The flag is up before the call, and the answer must be the Cancelled error and not a partial
// list.
TEST(CleanupCandidates, CancelledBeforeTheVerdicts) {
    Cloned c;
    c.run({"branch", "x"});
    c.cancel = true;
    auto result = cleanup::cleanup_candidates(c.git, *open(c.work), c.cancel);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<git_core::Cancelled>());
}

TEST(CleanupCandidates, RefRecordsParse) {
    using namespace std::string_literals;
    // A record is one line of six fields separated by NUL, with the date last. "short" has too few
    // and is skipped, a seventh field is ignored, a trailing carriage return is dropped, a plus
    // sign is accepted and "x1" reads as 0. The s suffix keeps the NULs, where a plain literal
    // would end at the first one.
    auto records = cleanup::ref_records(
        "refs/heads/a\0id1\0\0\0\0+17\r\n"s
        "short\0line\n"s
        "refs/heads/b\0id2\0up\0origin\0\0x1\n"s
        "refs/heads/c\0id3\0\0\0\0-5\0extra\n"s);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].committerdate, 17);
    EXPECT_EQ(records[1].upstream, "up");
    EXPECT_EQ(records[1].remotename, "origin");
    EXPECT_EQ(records[1].committerdate, 0);
    EXPECT_EQ(records[2].committerdate, -5);
}

// Many gone branches: what the budget leaves unanswered reads
// "gone-unchecked", and the answered tips are the newest ones.
TEST(CleanupCandidates, ManyGoneBranchesWithinTheBudget) {
    OwnTemp temp;
    Cloned c;
    constexpr int kBranches = 2000;
    const std::string main = c.run({"rev-parse", "main"}).substr(0, 40);
    std::string stream, config;
    for (int i = 0; i < kBranches; ++i) {
        const std::string name = "gone-" + std::to_string(i);
        // Every third branch writes what main already has: applied.
        const std::string change = i % 3 == 0 ? "M 100644 inline a.txt\ndata 14\none\ntwo\nthree\n"
                                              : "M 100644 inline " + name + "\ndata 2\nx\n";
        // The commit time grows with i, so a higher number means a newer tip and the order can be
        // read from the name. One fast-import stream stands in for thousands of separate git runs.
        stream += "commit refs/heads/" + name + "\ncommitter T <t@e> " + std::to_string(1700000000 + i) +
                  " +0000\ndata 1\nx\nfrom " + main + "\n" + change + "\n";
        // origin has no such branches, so each upstream is configured but missing, which is what
        // makes it gone. The text is appended to the config in one go, before the repository is
        // opened.
        config += "[branch \"" + name + "\"]\n\tremote = origin\n\tmerge = refs/heads/" + name + "\n";
    }
    fixtures::git(c.work, {"fast-import", "--quiet"}, stream);
    std::ofstream(c.work / ".git" / "config", std::ios::app) << config;
    auto repo = open(c.work);

    // Skips the five characters of "gone-", so "gone-42" gives 42.
    auto index_of = [](const std::string& name) { return std::stoi(name.substr(5)); };
    for (auto budget : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(std::chrono::milliseconds(300))}) {
        SCOPED_TRACE(budget.count());
        auto result = cleanup::cleanup_candidates(c.git, *repo, c.cancel, budget);
        ASSERT_TRUE(result) << result.error().message();
        // Running out of budget weakens a verdict but never drops a branch from the list.
        ASSERT_EQ(result->candidates.size(), std::size_t(kBranches));
        // The starting values lie just outside the range, so the comparison after the loop also
        // holds when one group is empty: -1 is below any index, and 1999 is below 2000.
        int newest_unchecked = -1, oldest_answered = kBranches;
        for (const auto& x : result->candidates) {
            if (x.reason == cleanup::Reason::gone_unchecked) {
                newest_unchecked = std::max(newest_unchecked, index_of(x.name));
            } else {
                oldest_answered = std::min(oldest_answered, index_of(x.name));
                // An answer given within the budget must be the right one. How many are given
                // depends on the machine, so that number is not checked.
                EXPECT_EQ(x.reason, index_of(x.name) % 3 == 0 ? cleanup::Reason::gone_applied : cleanup::Reason::gone)
                    << x.name;
            }
        }
        // Every unchecked tip must be older than every answered one, which means the work went
        // from the newest down.
        EXPECT_LT(newest_unchecked, oldest_answered);
        // A budget of nothing stops git before it answers anything.
        if (budget.count() == 0) {
            // With gone-1999 unchecked, the comparison above holds only if oldest_answered is
            // still 2000, so no branch was answered at all.
            EXPECT_EQ(newest_unchecked, kBranches - 1);
        }
        // Holds for the run that is stopped early too: its temporary folder must be gone as well.
        EXPECT_EQ(temp.leftovers(), std::vector<std::string>{});
    }
}

}  // namespace
