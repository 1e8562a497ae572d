// Taking a side against the stages git listed before: the one stage-0 entry
// is that side's, the work tree holds its content, and a side that lacks the
// path removes it.
#include "git_core/sides/take_side.hpp"
#include "git_core/sides/restore_conflicts.hpp"

#include "tests/git_core/sides/support.hpp"

#include <gtest/gtest.h>

namespace {

using conflicts_test::Stopped;
using git_core::sides::Side;

TEST(TakeSide, BothModifiedTakesTheStageCapturedBefore) {
    for (Side side : {Side::ours, Side::theirs}) {
        Stopped s("merge");
        std::string stage = side == Side::ours ? "2" : "3";
        // Stage 2 is ours and stage 3 is theirs. The id is read first because taking a side
        // removes these stages, and ":2:a.txt" would then no longer resolve.
        std::string chosen = s.entry(":" + stage + ":a.txt");
        ASSERT_TRUE(git_core::sides::take_side(s.git, s.r(), {"a.txt"}, side, s.cancel).has_value());
        EXPECT_EQ(s.stage0("a.txt"), "100644 " + chosen + " 0\ta.txt\n");
        EXPECT_EQ(s.file("a.txt"), side == Side::ours ? "main\n" : "side\n");
        // An empty diff shows that the file was written along with the index entry.
        EXPECT_EQ(s.repo.git({"diff", "--name-only", "--", "a.txt"}), "") << "work tree equals the index";
    }
}

TEST(TakeSide, DeleteModifyKeepsOrRemoves) {
    struct Case {
        std::string path;
        Side side;
        bool kept;
    };
    // Side deleted b.txt and main deleted c.txt, so each file is kept by one side and removed by
    // the other.
    for (const auto& c : std::vector<Case>{{"b.txt", Side::theirs, false},
                                           {"b.txt", Side::ours, true},
                                           {"c.txt", Side::ours, false},
                                           {"c.txt", Side::theirs, true}}) {
        Stopped s("cherry-pick");
        SCOPED_TRACE(c.path + " " + std::string(git_core::sides::side_debug(c.side)));
        std::string stage = c.side == Side::ours ? "2" : "3";
        // Read only when the chosen side has the file: the side that deleted it has no stage, and
        // git could not resolve the name.
        std::string chosen = c.kept ? s.entry(":" + stage + ":" + c.path) : "";
        ASSERT_TRUE(git_core::sides::take_side(s.git, s.r(), {c.path}, c.side, s.cancel).has_value());
        EXPECT_EQ(s.stage0(c.path), c.kept ? "100644 " + chosen + " 0\t" + c.path + "\n" : "");
        EXPECT_EQ(s.exists(c.path), c.kept);
        EXPECT_EQ(s.repo.git({"ls-files", "-u", "--", c.path}), "");
    }
}

TEST(TakeSide, MixedListRunsAllThreeSteps) {
    Stopped s("merge");
    std::string ours_a = s.entry(":2:a.txt");
    // With ours chosen, a.txt has both versions, b.txt exists only on our side and c.txt only on
    // theirs, so one call has to both keep and remove files.
    ASSERT_TRUE(git_core::sides::take_side(s.git, s.r(), {"a.txt", "b.txt", "c.txt"}, Side::ours, s.cancel));
    EXPECT_EQ(s.unmerged(), "");
    // HEAD is still main during the merge, so the entry of b.txt is the one in HEAD. The full
    // listing also shows that f.txt and g.txt are untouched and that c.txt is gone.
    EXPECT_EQ(s.repo.git({"ls-files", "-s"}), "100644 " + ours_a + " 0\ta.txt\n100644 " + s.entry("HEAD:b.txt") +
                                                  " 0\tb.txt\n100644 " + s.entry("HEAD:f.txt") + " 0\tf.txt\n100644 " +
                                                  s.entry("HEAD:g.txt") + " 0\tg.txt\n");
    EXPECT_FALSE(s.exists("c.txt"));
}

TEST(TakeSide, RefusesBeforeChangingAnything) {
    Stopped s("merge");
    std::string before = s.unmerged();
    // The conflicted a.txt comes before g.txt, so the unchanged entries below show that the whole
    // list is checked before the first path is resolved.
    auto clean = git_core::sides::take_side(s.git, s.r(), {"a.txt", "g.txt"}, Side::ours, s.cancel);
    ASSERT_FALSE(clean.has_value());
    ASSERT_TRUE(clean.error().is<git_core::NotConflicted>());
    EXPECT_EQ(clean.error().message(), "g.txt has no conflict to take a side of");
    EXPECT_EQ(s.unmerged(), before);
    // An empty list succeeds, even with conflicts open.
    EXPECT_TRUE(git_core::sides::take_side(s.git, s.r(), {}, Side::ours, s.cancel).has_value());
}

TEST(TakeSide, SubmoduleConflictIsRefused) {
    stash_test::StashRepo s;
    std::string base = s.repo.rev("HEAD");
    // Mode 160000 marks a submodule entry, which holds a commit id. Writing it straight into the
    // index needs no real submodule in the work tree.
    auto gitlink = [&](const std::string& id) {
        s.repo.git({"update-index", "--add", "--cacheinfo", "160000," + id + ",sub"});
        s.repo.git({"commit", "-q", "-m", "sub at " + id});
        return s.repo.rev("HEAD");
    };
    gitlink(base);
    s.repo.git({"switch", "-q", "-c", "side"});
    // The inner commit runs first and supplies the id. The base, side and main thus record three
    // different commits for sub, and the merge stops on it.
    gitlink(s.repo.commit("side", "f.txt", "side\n"));
    s.repo.git({"switch", "-q", "main"});
    gitlink(s.repo.commit("main", "g.txt", "main\n"));
    ASSERT_EQ(fixtures::git_result(s.repo.root(), {"merge", "side"}).code, 1);
    std::string before = s.repo.git({"ls-files", "-u"});
    // Makes sure that the open conflict is the submodule one before the refusal is tested.
    ASSERT_NE(before.find("160000"), std::string::npos);
    s.repo.write("a.txt", "x\n");
    auto r = git_core::sides::take_side(s.git, s.r(), {"sub"}, Side::theirs, s.cancel);
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().is<git_core::ConflictSubmodule>()) << r.error().message();
    EXPECT_EQ(r.error().message(), "sub is a submodule: check out the commit wanted inside it, then mark it resolved");
    EXPECT_EQ(s.repo.git({"ls-files", "-u"}), before);
}

// git lists the name with the byte 0xFF as it is; the conflict list shows
// U+FFFD in its place. The side is taken on the very file, by its bytes, and
// the shown name is no file of the repository.
TEST(TakeSide, ANameThatIsNotUtf8IsTakenByItsBytes) {
    const std::string name = "x\xff.txt";
    const std::string shown = "x\xef\xbf\xbd.txt";
    for (Side side : {Side::ours, Side::theirs}) {
        SCOPED_TRACE(git_core::sides::side_debug(side));
        stash_test::StashRepo s;
        s.repo.commit("add", name, "base\n");
        s.repo.git({"switch", "-q", "-c", "side"});
        s.repo.commit("side", name, "side\n");
        s.repo.git({"switch", "-q", "main"});
        s.repo.commit("main", name, "main\n");
        ASSERT_EQ(fixtures::git_result(s.repo.root(), {"merge", "side"}).code, 1);
        // With "-z" git prints names as raw bytes; otherwise it would quote the byte 0xFF.
        std::string stopped = s.repo.git({"ls-files", "-s", "-z"});

        // The shown name matches no entry, so it is refused as a path without a conflict, and
        // neither the index nor the work tree gains a file of that name.
        auto refused = git_core::sides::take_side(s.git, s.r(), {shown}, side, s.cancel);
        ASSERT_FALSE(refused.has_value());
        EXPECT_TRUE(refused.error().is<git_core::NotConflicted>()) << refused.error().message();
        EXPECT_EQ(s.repo.git({"ls-files", "-s", "-z"}), stopped);
        EXPECT_FALSE(std::filesystem::exists(s.repo.root() / shown));

        std::string chosen = s.repo.rev(std::string(side == Side::ours ? ":2:" : ":3:") + name);
        ASSERT_TRUE(git_core::sides::take_side(s.git, s.r(), {name}, side, s.cancel).has_value());
        // The length 12 keeps the NULs inside the literal: two names of five characters with a NUL
        // after each. Without it the string would end after "f.txt".
        EXPECT_EQ(s.repo.git({"ls-files", "-z"}), std::string("f.txt\0g.txt\0", 12) + name + '\0');
        EXPECT_EQ(s.repo.git({"ls-files", "-s", "-z", "--", name}), "100644 " + chosen + " 0\t" + name + '\0');
        EXPECT_EQ(fixtures::read_file(s.repo.root() / name), side == Side::ours ? "main\n" : "side\n");
        EXPECT_FALSE(std::filesystem::exists(s.repo.root() / shown));

        // The restore takes the same raw bytes and brings back the whole index as it was at the
        // stop.
        ASSERT_TRUE(git_core::sides::restore_conflicts(s.git, s.r(), {name}, s.cancel).has_value());
        EXPECT_EQ(s.repo.git({"ls-files", "-s", "-z"}), stopped);
    }
}

TEST(TakeSide, SparseCheckoutReadFromPerWorktreeConfig) {
    Stopped s("merge");
    // The extension has to be on first: it makes "--worktree" write to a config file of its own,
    // so the sparse setting does not stand in the shared config.
    s.repo.git({"config", "extensions.worktreeConfig", "true"});
    s.repo.git({"config", "--worktree", "core.sparseCheckout", "true"});
    // Lists a.txt and c.txt only, which leaves b.txt outside the sparse checkout while its
    // conflict is open.
    fixtures::write_file(s.repo.root() / ".git/info/sparse-checkout", "/a.txt\n/c.txt\n");
    // b.txt lies outside the patterns: only "rm --sparse" removes it.
    ASSERT_TRUE(git_core::sides::take_side(s.git, s.r(), {"b.txt"}, Side::theirs, s.cancel).has_value());
    EXPECT_EQ(s.stage0("b.txt"), "");
}

}  // namespace
