// Bringing conflicts back after they were marked resolved, removed or
// resolved by a side, in each kind of operation: git's unmerged entries
// afterwards equal those listed when the operation stopped, and a path that
// held no conflict is left as it was.
#include "git_core/sides/restore_conflicts.hpp"
#include "git_core/sides/take_side.hpp"
#include "git_core/staging/paths.hpp"

#include "tests/git_core/sides/support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

namespace {

using conflicts_test::Stopped;
using git_core::sides::Side;

// The three paths on which Stopped leaves a conflict, in the order git lists them.
const std::vector<std::string> kAll{"a.txt", "b.txt", "c.txt"};

// Resolves each path in another way: a.txt is staged as it lies in the work tree, while b.txt and
// c.txt take the side that deleted them. So restoring has to create two files anew besides
// reopening the entries.
TEST(RestoreConflicts, AfterMarkResolvedAndTakeSide) {
    for (std::string verb : {"merge", "cherry-pick"}) {
        Stopped s(verb);
        SCOPED_TRACE(verb);
        // Both are read while the conflicts are open, since resolving removes the stages and
        // deletes c.txt.
        std::string stopped = s.unmerged();
        std::string theirs_c = s.file("c.txt");
        ASSERT_TRUE(git_core::staging::stage_paths(s.git, s.r(), {"a.txt"}, s.cancel).has_value());
        ASSERT_TRUE(git_core::sides::take_side(s.git, s.r(), {"b.txt"}, Side::theirs, s.cancel).has_value());
        ASSERT_TRUE(git_core::sides::take_side(s.git, s.r(), {"c.txt"}, Side::ours, s.cancel).has_value());
        // Paths still in conflict are left alone by a restore, so the test would show little if
        // one of them had stayed open.
        ASSERT_EQ(s.unmerged(), "");

        auto r = git_core::sides::restore_conflicts(s.git, s.r(), kAll, s.cancel);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(s.unmerged(), stopped);
        EXPECT_NE(s.file("a.txt").find("<<<<<<<"), std::string::npos) << s.file("a.txt");
        EXPECT_EQ(s.file("b.txt"), "main\n") << "deleted by them: our version";
        EXPECT_EQ(s.file("c.txt"), theirs_c) << "deleted by us: their version";
        // The operation goes on as git left it.
        ASSERT_TRUE(git_core::sides::take_side(s.git, s.r(), kAll, Side::theirs, s.cancel).has_value());
        EXPECT_EQ(s.file("a.txt"), "side\n");
    }
}

// The deadline cuts a restore before its first write or not at all: cut
// while git rewrites a file (a slow smudge filter holds git after it removed
// the old file), the restore still ends whole, as git status and the
// unmerged entries show; cut before it starts, nothing changes.
TEST(RestoreConflicts, ACutLeavesTheRestoreWholeOrUndone) {
    for (bool inside_checkout : {false, true}) {
        SCOPED_TRACE(inside_checkout ? "cut inside the checkout" : "cut before the call");
        Stopped s("merge");
        const std::string stopped = s.unmerged();
        ASSERT_TRUE(git_core::staging::stage_paths(s.git, s.r(), {"a.txt"}, s.cancel).has_value());
        // File, unmerged entries and status are kept from the resolved state; the pass that is cut
        // before the call must find all three unchanged.
        const std::string resolved_file = s.file("a.txt");
        const std::string resolved_unmerged = s.unmerged();
        const std::string resolved_status = s.repo.git({"status", "--porcelain", "--", "a.txt"});
        const std::filesystem::path writing = s.repo.base() / "smudge-started";
        // The attribute goes into .git/info, not into a .gitattributes file that would show up in
        // the work tree.
        fixtures::write_file(s.repo.root() / ".git/info/attributes", "a.txt filter=slow\n");
        // The filter first creates the marker file, then sleeps for a second to leave time for the
        // cut, and then passes the content on unchanged through cat.
        s.repo.git({"config", "filter.slow.smudge", "touch '" + writing.string() + "' && sleep 1 && cat"});

        // True from the start in the pass that is cut before the call; otherwise the thread sets
        // it.
        git_core::cli::CancelFlag cut{!inside_checkout};
        // Waits for the marker file, so the cut falls while git is writing a.txt. If the file does
        // not appear in time, the flag stays false and the assertion on cut below reports it.
        std::thread deadline([&] {
            if (inside_checkout && fixtures::eventually([&] { return std::filesystem::exists(writing); })) cut = true;
        });
        auto r = git_core::sides::restore_conflicts(s.git, s.r(), {"a.txt"}, cut);
        // Joined before the first assertion that follows: a fatal one returns from the test, and
        // destroying a thread that is still joinable ends the whole program.
        deadline.join();
        const std::string status = s.repo.git({"status", "--porcelain", "--", "a.txt"});
        if (!inside_checkout) {
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(r.error().is<git_core::Cancelled>()) << r.error().message();
            EXPECT_EQ(s.unmerged(), resolved_unmerged);
            EXPECT_EQ(status, resolved_status);
            EXPECT_EQ(s.file("a.txt"), resolved_file);
            continue;
        }
        // Without this check the test could pass with no cut at all, as an undisturbed restore
        // ends in the same state.
        ASSERT_TRUE(cut.load()) << "the smudge filter never ran";
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(status, "UU a.txt\n");
        EXPECT_EQ(s.unmerged(), stopped);
        ASSERT_TRUE(s.exists("a.txt"));
        EXPECT_NE(s.file("a.txt").find("<<<<<<<"), std::string::npos) << s.file("a.txt");
    }
}

// Each path brought back is written once: "checkout -m" writes the files of
// both-sided conflicts, and nothing checks them out again.
TEST(RestoreConflicts, EachFilePassesTheFilterOnce) {
    Stopped s("merge");
    ASSERT_TRUE(git_core::staging::stage_paths(s.git, s.r(), {"a.txt"}, s.cancel).has_value());
    ASSERT_TRUE(git_core::sides::take_side(s.git, s.r(), {"b.txt"}, Side::theirs, s.cancel).has_value());
    ASSERT_TRUE(git_core::sides::take_side(s.git, s.r(), {"c.txt"}, Side::ours, s.cancel).has_value());
    const std::filesystem::path written = s.repo.base() / "written";
    fixtures::write_file(s.repo.root() / ".git/info/attributes", "*.txt filter=count\n");
    // Git replaces %f with the path, so each file written through the filter adds one line. The
    // filter is set up after the paths are resolved, so the log holds only what the restore
    // writes.
    s.repo.git({"config", "filter.count.smudge", "echo %f >> '" + written.string() + "' && cat"});

    auto r = git_core::sides::restore_conflicts(s.git, s.r(), kAll, s.cancel);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // A file checked out twice would add a second line and fail the comparison.
    EXPECT_EQ(fixtures::read_file(written), "a.txt\nb.txt\nc.txt\n");
}

// Each kind of conflict the four operations stop on, resolved one way.
using Resolve = std::function<void(const Stopped&, const std::string&)>;
// Keyed by the two status letters, since the same path stops on different kinds. Reverting side
// makes b.txt AA: the reverted commit lacks the file, while main and the commit before side both
// have it. In a merge b.txt is UD. The functions return void because the ASSERT macros need it; a
// fatal failure inside one leaves only that function, not the test.
const std::map<std::string, Resolve> kResolveByStatus{
    {"UU",
     [](const Stopped& s, const std::string& path) {
         ASSERT_TRUE(git_core::staging::stage_paths(s.git, s.r(), {path}, s.cancel).has_value());
     }},
    {"UD",
     [](const Stopped& s, const std::string& path) {
         s.repo.git({"rm", "-q", "--", path});
     }},
    {"DU",
     [](const Stopped& s, const std::string& path) {
         ASSERT_TRUE(git_core::sides::take_side(s.git, s.r(), {path}, Side::ours, s.cancel).has_value());
     }},
    {"AA",
     [](const Stopped& s, const std::string& path) {
         ASSERT_TRUE(git_core::sides::take_side(s.git, s.r(), {path}, Side::theirs, s.cancel).has_value());
     }},
};

// g.txt differs between the two sides but held no conflict: asking for it
// brings nothing back and keeps the edit in it, in every operation, while
// the resolved conflicts requested with it come back.
TEST(RestoreConflicts, APathThatHeldNoConflictIsGoneInEveryOperation) {
    for (std::string verb : {"merge", "cherry-pick", "revert", "rebase"}) {
        Stopped s(verb);
        SCOPED_TRACE(verb);
        s.repo.write("g.txt", "an edit of mine\n");
        // The listing shows the stages of unmerged paths too, so comparing it later covers both
        // the open conflicts and the plain entries.
        std::string index = s.repo.git({"ls-files", "-s"});
        std::string status = s.repo.git({"status", "--porcelain"});
        // Checks the error type and the full message, which names a single path even when several
        // cannot come back.
        auto expect_gone = [&](const std::vector<std::string>& paths, const std::string& gone) {
            auto r = git_core::sides::restore_conflicts(s.git, s.r(), paths, s.cancel);
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(r.error().is<git_core::ConflictGone>()) << r.error().message();
            EXPECT_EQ(r.error().message(),
                      "the conflict of " + gone + " cannot be brought back: git no longer holds its sides");
        };

        // Asked for while the three conflicts are still open: the refusal must leave the index and
        // the edit as they are.
        expect_gone({"g.txt"}, "g.txt");
        EXPECT_EQ(s.repo.git({"ls-files", "-s"}), index);
        EXPECT_EQ(s.file("g.txt"), "an edit of mine\n");

        std::vector<std::string> resolved;
        for (const auto& line : stash_test::lines(status)) {
            // A status line is two letters, a space and the path: "UU a.txt" splits into "UU" and
            // "a.txt". Lines with other letters, such as that of the edited g.txt, are not in the
            // map and are skipped.
            auto resolve = kResolveByStatus.find(line.substr(0, 2));
            if (resolve == kResolveByStatus.end()) continue;
            resolved.push_back(line.substr(3));
            resolve->second(s, resolved.back());
        }
        // Fewer than three would mean that a conflict kind is absent from the map and was left
        // unresolved.
        ASSERT_EQ(resolved.size(), 3U) << status;
        ASSERT_EQ(s.unmerged(), "");
        std::vector<std::string> request = resolved;
        // Two paths that cannot come back follow the resolved ones. The message names g.txt, the
        // first of them in the request.
        request.insert(request.end(), {"g.txt", "absent.txt"});
        expect_gone(request, "g.txt");

        // The call returned an error, yet the index equals the one from the stop: the three
        // resolved paths were restored.
        EXPECT_EQ(s.repo.git({"ls-files", "-s"}), index);
        EXPECT_EQ(s.repo.git({"status", "--porcelain"}), status);
        EXPECT_EQ(s.file("g.txt"), "an edit of mine\n");
        expect_gone({"absent.txt"}, "absent.txt");
    }
}

// A conflicted file d deleted and a folder d/ staged in its place, and a
// conflicted x/y.txt deleted and a file x staged where its folder was: the
// index has no room for either, so neither comes back (d answers as gone)
// and what took their places stays staged, while a.txt comes back.
TEST(RestoreConflicts, APathWhosePlaceIsTakenIsGoneAndWhatTookItStays) {
    stash_test::StashRepo s;
    const std::vector<std::string> files{"a.txt", "d", "x/y.txt"};
    // The pass "base" commits on the branch already checked out, which is main. Side then starts
    // from that commit, and the last pass goes back to main, so all three files are changed on
    // both branches.
    for (std::string branch : {"base", "side", "main"}) {
        if (branch == "side") s.repo.git({"switch", "-q", "-c", "side"});
        if (branch == "main") s.repo.git({"switch", "-q", "main"});
        for (const auto& f : files) s.repo.write(f, branch + "\n");
        s.repo.commit(branch);
    }
    ASSERT_EQ(fixtures::git_result(s.repo.root(), {"merge", "side"}).code, 1);
    // Only the entries of a.txt, because these are the whole unmerged list expected at the end.
    const std::string stopped_a = s.repo.git({"ls-files", "-u", "--", "a.txt"});
    s.repo.git({"rm", "-q", "--", "d", "x/y.txt"});
    s.repo.write("d/new.txt", "new\n");
    s.repo.write("x", "a file now\n");
    s.repo.git({"add", "--", "a.txt", "d/new.txt", "x"});

    auto r = git_core::sides::restore_conflicts(s.git, s.r(), {"d", "x/y.txt", "a.txt"}, s.cancel);
    ASSERT_FALSE(r.has_value());
    // Neither d nor x/y.txt comes back; d is named because it stands first in the request.
    EXPECT_EQ(r.error().message(), "the conflict of d cannot be brought back: git no longer holds its sides");
    EXPECT_EQ(s.repo.git({"ls-files", "-u"}), stopped_a);
    // The path d matches the entries below it. Each id is cut to 40 characters to drop the newline
    // after it, and stage 0 shows that both new files are still plainly staged.
    EXPECT_EQ(s.repo.git({"ls-files", "-s", "--", "d", "x"}),
              "100644 " + s.repo.git({"hash-object", "--", "d/new.txt"}).substr(0, 40) + " 0\td/new.txt\n100644 " +
                  s.repo.git({"hash-object", "--", "x"}).substr(0, 40) + " 0\tx\n");
    EXPECT_EQ(fixtures::read_file(s.repo.root() / "d/new.txt"), "new\n");
    EXPECT_EQ(fixtures::read_file(s.repo.root() / "x"), "a file now\n");
}

TEST(RestoreConflicts, StillConflictedPathsAreLeftAlone) {
    Stopped s("cherry-pick");
    std::string stopped = s.unmerged();
    // The edit would be lost if the restore wrote a.txt again, as that puts the conflict markers
    // back.
    s.repo.write("a.txt", "edited\n");
    ASSERT_TRUE(git_core::sides::restore_conflicts(s.git, s.r(), kAll, s.cancel).has_value());
    EXPECT_EQ(s.unmerged(), stopped);
    EXPECT_EQ(s.file("a.txt"), "edited\n");
}

TEST(RestoreConflicts, APathGitDoesNotBringBackIsGoneAfterTheRest) {
    for (std::string verb : {"merge", "cherry-pick"}) {
        Stopped s(verb);
        SCOPED_TRACE(verb);
        std::string stopped = s.unmerged();
        ASSERT_TRUE(git_core::staging::stage_paths(s.git, s.r(), {"a.txt"}, s.cancel).has_value());
        // The path that cannot come back leads the request, so stopping at the first failure would
        // leave a.txt resolved.
        auto r = git_core::sides::restore_conflicts(s.git, s.r(), {"g.txt", "a.txt"}, s.cancel);
        ASSERT_FALSE(r.has_value());
        ASSERT_TRUE(r.error().is<git_core::ConflictGone>()) << r.error().message();
        EXPECT_EQ(r.error().message(), "the conflict of g.txt cannot be brought back: git no longer holds its sides");
        EXPECT_EQ(s.unmerged(), stopped) << "a.txt came back all the same";
    }
}

TEST(RestoreConflicts, NoOperationRunsNothing) {
    Stopped s("cherry-pick");
    ASSERT_TRUE(git_core::staging::stage_paths(s.git, s.r(), kAll, s.cancel).has_value());
    // "--quit" forgets the cherry-pick but keeps index and work tree, so only the record of what
    // was being picked is gone.
    s.repo.git({"cherry-pick", "--quit"});
    std::string index = s.repo.git({"ls-files", "-s"});
    auto r = git_core::sides::restore_conflicts(s.git, s.r(), {"b.txt", "a.txt"}, s.cancel);
    ASSERT_FALSE(r.has_value());
    // The message follows the order of the request, not of the alphabet: b.txt was asked for
    // before a.txt.
    EXPECT_EQ(r.error().message(), "the conflict of b.txt cannot be brought back: git no longer holds its sides");
    EXPECT_EQ(s.repo.git({"ls-files", "-s"}), index);
}

TEST(RestoreConflicts, RebaseStopNeedsRebaseHead) {
    Stopped s("merge");
    s.repo.git({"merge", "--abort"});
    s.repo.git({"switch", "-q", "side"});
    ASSERT_EQ(fixtures::git_result(s.repo.root(), {"rebase", "main"}).code, 1);
    std::string stopped = s.unmerged();
    ASSERT_TRUE(git_core::staging::stage_paths(s.git, s.r(), {"a.txt"}, s.cancel).has_value());
    // The same request works while REBASE_HEAD is there, so the refusal below comes from removing
    // that file alone.
    ASSERT_TRUE(git_core::sides::restore_conflicts(s.git, s.r(), {"a.txt"}, s.cancel).has_value());
    EXPECT_EQ(s.unmerged(), stopped);
    std::filesystem::remove(s.repo.root() / ".git/REBASE_HEAD");
    // The restore above reopened a.txt, so it has to be resolved again before the second attempt.
    ASSERT_TRUE(git_core::staging::stage_paths(s.git, s.r(), {"a.txt"}, s.cancel).has_value());
    auto r = git_core::sides::restore_conflicts(s.git, s.r(), {"a.txt"}, s.cancel);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<git_core::ConflictGone>());
}

TEST(RestoreConflicts, ManyLongPaths) {
    stash_test::StashRepo s;
    std::vector<std::string> paths;
    // Each path is 403 or 404 bytes long, about 16 KB for all forty, while each part stays below
    // the usual limit of 255 bytes for a file name. The folder letter repeats after 26 (0 and 26
    // both give a), so the number at the end keeps the paths distinct.
    for (int i = 0; i < 40; ++i)
        paths.push_back(std::string(200, static_cast<char>('a' + i % 26)) + "/" + std::string(200, 'x') + " " +
                        std::to_string(i));
    for (const auto& p : paths) s.repo.write(p, "base\n");
    s.repo.commit("many");
    s.repo.git({"switch", "-q", "-c", "side"});
    for (const auto& p : paths) s.repo.write(p, "side\n");
    s.repo.commit("side");
    s.repo.git({"switch", "-q", "main"});
    for (const auto& p : paths) s.repo.write(p, "main\n");
    s.repo.commit("main");
    ASSERT_EQ(fixtures::git_result(s.repo.root(), {"merge", "side"}).code, 1);
    std::string stopped = s.repo.git({"ls-files", "-u"});
    ASSERT_TRUE(git_core::staging::stage_paths(s.git, s.r(), paths, s.cancel).has_value());
    ASSERT_TRUE(git_core::sides::restore_conflicts(s.git, s.r(), paths, s.cancel).has_value());
    // Each path has three stages, so 120 entries must come back with the same ids.
    EXPECT_EQ(s.repo.git({"ls-files", "-u"}), stopped);
}

}  // namespace
