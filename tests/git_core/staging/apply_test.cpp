/*
 * Checks that staging, unstaging and discarding chosen lines of a change touch those lines and no
 * others, on real git repositories. A selection is taken from the current diff of a path by
 * selection_from_diff, with texts() or everything() picking the lines; Engine::apply carries it
 * out, and the result is read back through git, from the work tree or by comparing snapshots. A
 * selection describes the diff at the moment it was taken, so it has to be made after the change
 * under test and again after the index moves. The table from cases() feeds one staging and one
 * discarding test; the later tests cover patch text, attributes, file modes, non-UTF-8 bytes and
 * refusals.
 */
#include "git_core/staging/paths.hpp"
#include "git_core/staging/selection_apply.hpp"
#include "tests/git_core/staging/support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace git_core;
using namespace git_core::staging;
using staging_test::everything;
using staging_test::selection_from_diff;
using staging_test::snapshot;
using staging_test::staged_content;
using staging_test::texts;

namespace {

// Both ends are included and numbers are padded to two digits, so numbered(1, 3) gives
// "l01\nl02\nl03\n". No line occurs twice, which lets replace() and the picks name a line by its
// text alone.
std::string numbered(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += fmt::format("l{:02}\n", i);
    return out;
}

// Swaps the first occurrence only. When the text is missing, the expectation records it and
// std::string::replace then throws std::out_of_range, so a test cannot go on with content that was
// never edited.
std::string replace(std::string text, const std::string& what, const std::string& with) {
    auto at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return text.replace(at, what.size(), with);
}

// Supplies the git program, repository and cancel flag of the base fixture, so that a test names
// just the selection and the target.
struct Engine : staging_test::Engine {
    using staging_test::Engine::Engine;
    Result<void> apply(const PatchSelection& s, PatchTarget t) { return apply_selection(git, *repo, s, t, cancel); }
};

// One row serves both table tests: staging reads staged and mode, discarding reads discarded.
struct Case {
    std::string name;
    std::string path;
    std::optional<std::string> base;                        // committed content; none: the file is new
    std::function<void(const fixtures::TestRepo&)> change;  // the work-tree change
    // Without the newline but with any carriage return, so a CRLF line is picked as "two\r".
    std::vector<std::string> pick;                          // texts of the chosen changed lines
    std::string staged;                                     // the index blob after staging
    std::string mode;                                       // its mode after staging
    std::optional<std::string> discarded;                   // the work-tree file after discarding; none: refused
};

void write_to(const fixtures::TestRepo& repo, const std::string& path, const std::string& content) {
    repo.write(path, content);
}

// The two results start from opposite ends: staged is the base with the picked changes added,
// discarded is the work-tree file with them taken back. In "a removed line" the change drops l03
// and l04 and the pick is l04, so the index loses l04 alone, while discarding brings l04 back and
// leaves l03 missing.
std::vector<Case> cases() {
    const std::string base = numbered(1, 20);
    // Captures copies, because the returned function is stored in a Case and runs after this
    // function has returned.
    auto edit = [](std::string path, std::string content) {
        return [path, content](const fixtures::TestRepo& r) { write_to(r, path, content); };
    };
    // In "lines of two hunks" the removal of l18 is not picked but the addition of L18 is, so the
    // index gets both, l18 first. A symlink's target text counts as its content: picking "second"
    // from "first\nsecond" stages a link blob of "second" with no newline. Rows for new and
    // deleted files have no discarded content, as taking back part of such a change is refused.
    return {
        {"one line of a hunk",
         "f.txt",
         base,
         edit("f.txt", replace(base, "l05\n", "l05\nn1\nn2\nn3\n")),
         {"n2"},
         replace(base, "l05\n", "l05\nn2\n"),
         "100644",
         replace(base, "l05\n", "l05\nn1\nn3\n")},
        {"a removed line",
         "f.txt",
         base,
         edit("f.txt", replace(base, "l03\nl04\n", "")),
         {"l04"},
         replace(base, "l04\n", ""),
         "100644",
         replace(base, "l03\n", "")},
        {"lines of two hunks",
         "f.txt",
         base,
         edit("f.txt", replace(replace(base, "l02\n", "L02\n"), "l18\n", "L18\n")),
         {"l02", "L02", "L18"},
         replace(replace(base, "l02\n", "L02\n"), "l18\n", "l18\nL18\n"),
         "100644",
         replace(base, "l18\n", "")},  // taking back "+L18" alone leaves l18 removed
        {"the last line without a newline on both sides",
         "e.txt",
         "a\nb\nc",
         edit("e.txt", "A\nb\nd"),
         {"c", "d"},
         "a\nb\nd",
         "100644",
         "A\nb\nc"},
        {"an added last line without a newline",
         "e.txt",
         "x\ny\n",
         edit("e.txt", "x\nY\ny\nz"),
         {"z"},
         "x\ny\nz",
         "100644",
         "x\nY\ny\n"},
        {"CRLF lines",
         "w.txt",
         "one\r\ntwo\r\nthree\r\n",
         edit("w.txt", "one\r\nTWO\r\nthree\r\nfour\r\n"),
         {"two\r", "TWO\r"},
         "one\r\nTWO\r\nthree\r\n",
         "100644",
         "one\r\ntwo\r\nthree\r\nfour\r\n"},
        {"a quoted path",
         "tab\tq\"\xc3\xa9.txt",
         "a\nb\n",
         edit("tab\tq\"\xc3\xa9.txt", "a\nB\nb\nC\n"),
         {"C"},
         "a\nb\nC\n",
         "100644",
         "a\nB\nb\n"},
        {"a new file in part",
         "new.txt",
         std::nullopt,
         edit("new.txt", "a\nb\nc\n"),
         {"b"},
         "b\n",
         "100644",
         std::nullopt},
        {"a new executable in part",
         "run.sh",
         std::nullopt,
         [](const fixtures::TestRepo& r) {
             r.write("run.sh", "#!/bin/sh\necho hi\necho bye\n");
             // Git records the owner's execute bit, so adding this one is enough for mode 100755.
             // The partly staged file must carry it although its content differs from the file on
             // disk.
             std::filesystem::permissions(r.root() / "run.sh", std::filesystem::perms::owner_exec,
                                          std::filesystem::perm_options::add);
         },
         {"#!/bin/sh", "echo bye"},
         "#!/bin/sh\necho bye\n",
         "100755",
         std::nullopt},
        {"a new symlink in part",
         "link",
         std::nullopt,
         [](const fixtures::TestRepo& r) { std::filesystem::create_symlink("first\nsecond", r.root() / "link"); },
         {"second"},
         "second",
         "120000",
         std::nullopt},
        {"a deleted file in part",
         "del.txt",
         "a\nb\nc\n",
         [](const fixtures::TestRepo& r) { std::filesystem::remove(r.root() / "del.txt"); },
         {"b"},
         "a\nc\n",
         "100644",
         std::nullopt},
    };
}

// The change has to follow the commit, or it would be part of the base and leave no diff to pick
// from. other.txt puts a file in the base commit even for rows whose own path is new.
fixtures::TestRepo& prepared(fixtures::TestRepo& repo, const Case& c) {
    repo.write("other.txt", "other\n");
    if (c.base) repo.write(c.path, *c.base);
    repo.commit("base");
    c.change(repo);
    return repo;
}

// Goes there and back: stage the pick, then unstage whatever the staged diff now shows, and expect
// the starting snapshot.
TEST(ApplySelection, StageThenUnstageRestores) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        fixtures::TestRepo repo;
        prepared(repo, c);
        Engine e(repo);
        auto before = snapshot(repo);
        auto sel = selection_from_diff(repo, c.path, PatchTarget::stage, texts(c.pick));
        // Guards the table: a pick that covered the whole change would no longer test choosing
        // lines.
        ASSERT_TRUE(is_partial(sel));
        auto staged = e.apply(sel, PatchTarget::stage);
        // ASSERT leaves the test function, so the first row that fails here ends the loop; the
        // trace tells which row it was.
        ASSERT_TRUE(staged) << staged.error().message();
        EXPECT_EQ(staged_content(repo, c.path), c.staged);
        // ls-files -s starts its line with the mode and a space, so a prefix check is enough and
        // the quoting of odd paths later in the line does not matter. The "--" keeps the path from
        // being read as an option.
        EXPECT_TRUE(repo.git({"ls-files", "-s", "--", c.path}).starts_with(c.mode + " "));

        // Taken after staging, because it describes the staged diff. That diff holds just the
        // picked lines, so everything() here means the pick and not the whole work-tree change.
        auto back = selection_from_diff(repo, c.path, PatchTarget::unstage, everything());
        auto unstaged = e.apply(back, PatchTarget::unstage);
        ASSERT_TRUE(unstaged) << unstaged.error().message();
        EXPECT_EQ(snapshot(repo), before);
    }
}

TEST(ApplySelection, DiscardChangesOnlyTheChosenLines) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        fixtures::TestRepo repo;
        prepared(repo, c);
        Engine e(repo);
        auto before = snapshot(repo);
        auto sel = selection_from_diff(repo, c.path, PatchTarget::discard, texts(c.pick));
        auto discarded = e.apply(sel, PatchTarget::discard);
        // A refusal must leave both the index and the work tree as they were.
        if (!c.discarded) {
            ASSERT_FALSE(discarded);
            EXPECT_TRUE(discarded.error().is<Other>());  // refused by the engine's own check
            EXPECT_EQ(snapshot(repo), before);
            continue;
        }
        ASSERT_TRUE(discarded) << discarded.error().message();
        EXPECT_EQ(fixtures::read_file(repo.root() / c.path), *c.discarded);
        // Discarding works on the work tree alone, so the index must not move.
        EXPECT_EQ(snapshot(repo).index, before.index);
    }
}

// Compares patch text and not just content, so hunk positions and context are pinned as well.
TEST(ApplySelection, StagedPatchIsExactlyTheSelection) {
    fixtures::TestRepo repo;
    repo.commit("base", "f.txt", numbered(1, 12));
    repo.write("f.txt", replace(replace(numbered(1, 12), "l02\n", "X\n"), "l11\n", "l11\nY\nZ\n"));
    Engine e(repo);
    ASSERT_TRUE(
        e.apply(selection_from_diff(repo, "f.txt", PatchTarget::stage, texts({"l02", "Z"})), PatchTarget::stage));
    EXPECT_EQ(fixtures::split_patch(repo.git({"diff", "--cached"}))["f.txt"],
              "@@ -1,5 +1,4 @@\n l01\n-l02\n l03\n l04\n l05\n@@ -9,4 +8,5 @@ l08\n l09\n l10\n l11\n+Z\n l12\n");
    EXPECT_EQ(fixtures::split_patch(repo.git({"diff"}))["f.txt"],
              "@@ -1,4 +1,5 @@\n l01\n+X\n l03\n l04\n l05\n@@ -8,5 +9,6 @@ l08\n l09\n l10\n l11\n+Y\n Z\n l12\n");
}

// A line-ending rule in the user's own attributes file (a folder path of any
// length) shapes the diff the lines are picked from, as it shapes git's.
TEST(ApplySelection, StagesTheLineGitShowsUnderTheUsersOwnAttributes) {
    fixtures::TestRepo repo;
    repo.commit("base", "f.txt", "alpha\nbeta\ngamma\n");
    diff_test::UserAttributes user(repo.root() / ".git/user-config-home", "*.txt text eol=crlf\n");
    // Under eol=crlf git compares this file with its line ends turned to LF, so alpha and gamma
    // count as unchanged and only the beta line differs.
    repo.write("f.txt", "alpha\r\nBETA\r\ngamma\r\n");
    Engine e(repo);
    auto sel = selection_from_diff(repo, "f.txt", PatchTarget::stage, texts({"beta", "BETA"}));
    ASSERT_EQ(sel.hunks.size(), 1u);
    EXPECT_EQ(sel.hunks[0].old_lines, 3u);  // git's one changed line with its context
    ASSERT_TRUE(e.apply(sel, PatchTarget::stage));
    // The index gets LF ends, as a git add would store them, and the empty diff below shows that
    // nothing is left over.
    EXPECT_EQ(staged_content(repo, "f.txt"), "alpha\nBETA\ngamma\n");
    EXPECT_EQ(repo.git({"diff"}), "");
}

TEST(ApplySelection, UnstagingPartOfAStagedDeletionKeepsHeadsMode) {
    fixtures::TestRepo repo;
    repo.write("tool.sh", "#!/bin/sh\na\nb\n");
    std::filesystem::permissions(repo.root() / "tool.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    repo.commit("base");
    // Removes the file from the work tree as well as the index, so the execute bit can come from
    // HEAD alone.
    repo.git({"rm", "-q", "tool.sh"});
    Engine e(repo);
    auto sel = selection_from_diff(repo, "tool.sh", PatchTarget::unstage, texts({"#!/bin/sh", "b"}));
    ASSERT_EQ(sel.status, ChangeKind::deleted);
    auto r = e.apply(sel, PatchTarget::unstage);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(repo.git({"ls-files", "-s", "tool.sh"}).starts_with("100755 "));
    // Part of the file returns to the index: the two picked lines are back, and "a" is still a
    // staged removal.
    EXPECT_EQ(staged_content(repo, "tool.sh"), "#!/bin/sh\nb\n");
}

TEST(ApplySelection, WholeFilesGoThroughThePathCommands) {
    fixtures::TestRepo repo;
    repo.write("gone.txt", "g\n");
    repo.commit("base", "bin.txt", "ok\n");
    // Taken before the three changes, to be compared after all of them have been staged or left
    // alone, unstaged and discarded.
    auto clean = snapshot(repo);
    repo.write("new.txt", "a\nb\n");
    std::filesystem::remove(repo.root() / "gone.txt");
    repo.write("bin.txt", "bad \xff byte\nmore\n");
    Engine e(repo);

    // The byte 0xff is not valid UTF-8, so the diff text cannot stand for the file exactly.
    // Picking one line is refused even though "more" itself is plain ASCII.
    auto lossy = selection_from_diff(repo, "bin.txt", PatchTarget::stage, texts({"more"}));
    ASSERT_TRUE(lossy.lossy);
    auto refused = e.apply(lossy, PatchTarget::stage);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "git operation failed: bin.txt holds bytes that are not UTF-8; stage, unstage or discard it whole");

    ASSERT_TRUE(e.apply(selection_from_diff(repo, "bin.txt", PatchTarget::stage, everything()), PatchTarget::stage));
    // Staging the whole file keeps the bad byte, which a patch built from decoded text would lose.
    EXPECT_EQ(staged_content(repo, "bin.txt"), "bad \xff byte\nmore\n");
    ASSERT_TRUE(e.apply(selection_from_diff(repo, "new.txt", PatchTarget::stage, everything()), PatchTarget::stage));
    EXPECT_EQ(staged_content(repo, "new.txt"), "a\nb\n");
    // Unstaging has to come before the discards, since a discard leaves the index alone and the
    // final snapshot covers it too.
    ASSERT_TRUE(
        e.apply(selection_from_diff(repo, "new.txt", PatchTarget::unstage, everything()), PatchTarget::unstage));
    ASSERT_TRUE(
        e.apply(selection_from_diff(repo, "bin.txt", PatchTarget::unstage, everything()), PatchTarget::unstage));

    // Discarding a whole new file removes it, while the two discards after it bring back the
    // deleted file and the committed bytes.
    ASSERT_TRUE(
        e.apply(selection_from_diff(repo, "new.txt", PatchTarget::discard, everything()), PatchTarget::discard));
    ASSERT_TRUE(
        e.apply(selection_from_diff(repo, "gone.txt", PatchTarget::discard, everything()), PatchTarget::discard));
    ASSERT_TRUE(
        e.apply(selection_from_diff(repo, "bin.txt", PatchTarget::discard, everything()), PatchTarget::discard));
    EXPECT_EQ(snapshot(repo), clean);
}

TEST(ApplySelection, StaleSelectionIsGitsRefusalAndChangesNothing) {
    fixtures::TestRepo repo;
    repo.commit("base", "f.txt", numbered(1, 8));
    repo.write("f.txt", replace(numbered(1, 8), "l04\n", "L04\n"));
    Engine e(repo);
    // This patch has the old l03 as context. The index then gets "other" in that place, so the
    // context no longer matches although l04 itself is untouched.
    auto sel = selection_from_diff(repo, "f.txt", PatchTarget::stage, texts({"l04", "L04"}));
    repo.write("f.txt", replace(numbered(1, 8), "l03\n", "other\n"));
    repo.git({"add", "f.txt"});
    repo.write("f.txt", replace(replace(numbered(1, 8), "l03\n", "other\n"), "l04\n", "L04\n"));
    auto before = snapshot(repo);
    auto r = e.apply(sel, PatchTarget::stage);
    ASSERT_FALSE(r);
    auto* f = r.error().as<GitFailed>();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->command, "apply --whitespace=nowarn --cached -");
    EXPECT_NE(f->message.find("patch does not apply"), std::string::npos) << f->message;
    EXPECT_EQ(snapshot(repo), before);

    // The same selection fails against the work tree too: L04 is there to be reversed, but the
    // line above it is now "other".
    auto d = e.apply(sel, PatchTarget::discard);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().as<GitFailed>()->command, "apply --whitespace=nowarn --reverse -");
    EXPECT_EQ(snapshot(repo), before);
}

// With --cached the patch goes to the index, without it to the work tree; the last "-" makes git
// read the patch from standard input.
TEST(ApplySelection, ArgumentsOfTheApplyRun) {
    EXPECT_EQ(apply_arguments(PatchTarget::stage, ChangeKind::added),
              (cli::Args{"apply", "--whitespace=nowarn", "--cached", "-"}));
    // Unstaging part of a deletion runs forward, unlike other unstaging: the index has no file to
    // reverse a patch on, so the patch creates one from the picked lines.
    EXPECT_EQ(apply_arguments(PatchTarget::unstage, ChangeKind::deleted),
              (cli::Args{"apply", "--whitespace=nowarn", "--cached", "-"}));
    EXPECT_EQ(apply_arguments(PatchTarget::unstage, ChangeKind::modified),
              (cli::Args{"apply", "--whitespace=nowarn", "--cached", "--reverse", "-"}));
    EXPECT_EQ(apply_arguments(PatchTarget::discard, ChangeKind::modified),
              (cli::Args{"apply", "--whitespace=nowarn", "--reverse", "-"}));
}

TEST(ApplySelection, NothingSelectedRunsNoGit) {
    fixtures::TestRepo repo;
    repo.commit("base", "f.txt", "a\n");
    Engine e(repo);
    // No program exists at this path, so a run of git would fail and success shows that none was
    // started.
    e.git.set("/nonexistent/git");
    // Built by hand with a hunk whose single removed line is not chosen, so the hunk list is not
    // empty and the choice itself has to be looked at.
    PatchSelection s{"f.txt", ChangeKind::modified, false, {{1, 1, 1, 1, {{LineKind::removed, "a", false, false}}}}};
    EXPECT_TRUE(e.apply(s, PatchTarget::stage));
}

}  // namespace
