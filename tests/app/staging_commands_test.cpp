/*
 * Sends the staging commands through a Backend and compares the answers, down to the exact error
 * texts, with what git then shows of the index and the work tree. The small builders nest into one
 * another, a line in a hunk, a hunk in a selection, a selection in a request, so that a case
 * spells out only what it varies. The tables of refusals name the repository /nowhere: an argument
 * error has to be answered before the repository is looked up, so repo.not_found there proves that
 * the arguments passed. The tests on fixture repositories run several commands in a row, each
 * starting from the state the one before left.
 */
#include "dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <filesystem>

namespace {

using app_test::Backend;
using app_test::Json;

// Here `selected` comes before `no_newline`, while the positional array form that the reader also
// takes has them the other way round: kind, text, noNewline, selected.
Json line(std::string kind, std::string text, bool selected, bool no_newline = false) {
    return Json{{"kind", kind}, {"text", text}, {"noNewline", no_newline}, {"selected", selected}};
}

// The numbers follow a hunk header, so hunk(1, 2, 1, 3, ...) is @@ -1,2 +1,3 @@. They are signed
// 64-bit so that a case can pass -1 or 4294967296, which the reader must refuse as a u32. The
// counts are taken as given, not computed from `lines`.
Json hunk(std::int64_t os, std::int64_t ol, std::int64_t ns, std::int64_t nl, Json lines) {
    return Json{{"oldStart", os}, {"oldLines", ol}, {"newStart", ns}, {"newLines", nl}, {"lines", lines}};
}

// `hunks` is plain Json so that a case can put hunks or lines in array form, or malformed ones,
// into an otherwise valid selection.
Json selection(std::string path, Json hunks, std::string status = "modified") {
    return Json{{"path", path}, {"status", status}, {"lossy", false}, {"hunks", hunks}};
}

// `target` is Json because the reader takes both "stage" and {"stage": null}, and the cases also
// send numbers, null and maps with two keys.
Json apply_args(std::string repo, Json target, Json sel) {
    return Json{{"repo", repo}, {"target", target}, {"selection", sel}, {"opId", "a1"}};
}

// f.txt committed as "a\nb\n", "b" changed to "B" and "c" added in the work tree.
Json one_change(bool pick_b = true) {
    // The old side is a, b (2 lines) and the new side a, B, c (3 lines), hence 1,2 and 1,3. `c` is
    // not selected, so staging this must put `B` into the index and leave `c` out of it.
    return selection("f.txt",
                     Json::array({hunk(1, 2, 1, 3,
                                       Json::array({line("context", "a", false), line("removed", "b", pick_b),
                                                    line("added", "B", pick_b), line("added", "c", false)}))}));
}

TEST(StagingCommands, PathCommandsChangeTheRepository) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "a\n");
    repo.write("a.txt", "changed\n");
    // The leading dash and the space are deliberate: git would take such a name for an option if
    // it were passed where options are still read.
    repo.write("-new file.txt", "n\n");
    Backend b;
    std::string root = repo.root().string();
    auto staged = b.call("stage_paths", Json{{"repo", root}, {"paths", {"a.txt", "-new file.txt"}}, {"opId", "s1"}});
    ASSERT_TRUE(staged.ok) << staged.value.dump();
    EXPECT_EQ(staged.value, nullptr);
    // git lists the names in byte order, and '-' sorts before 'a', so this order is independent of
    // the one in the request.
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "-new file.txt\na.txt\n");
    auto unstaged = b.call("unstage_paths", Json{{"repo", root}, {"paths", {"a.txt"}}, {"opId", "s2"}});
    ASSERT_TRUE(unstaged.ok) << unstaged.value.dump();
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "-new file.txt\n");
    // The unstaging above put the committed a.txt back into the index, so the change is now in the
    // work tree alone and discarding it brings back "a\n".
    auto discarded = b.call("discard_paths",
                            Json{{"repo", root}, {"tracked", {"a.txt"}}, {"untracked", Json::array()}, {"opId", "s3"}});
    ASSERT_TRUE(discarded.ok) << discarded.value.dump();
    EXPECT_EQ(fixtures::read_file(repo.root() / "a.txt"), "a\n");
    EXPECT_FALSE(b.registered("s1"));  // changing commands are never in the operation table
}

TEST(StagingCommands, PathArgumentChecks) {
    Backend b;
    // One path over the limit. The entries are all equal, so the limit holds for the list as sent,
    // with duplicates counted.
    std::vector<std::string> many(10001, "p");
    struct Case {
        std::string command;
        Json args;
        Json error;
    } cases[] = {
        {"stage_paths", Json{{"repo", "/nowhere"}, {"paths", Json::array()}, {"opId", "o"}},
         app_test::invalid_argument("paths", "empty")},
        {"unstage_paths", Json{{"repo", "/nowhere"}, {"paths", many}, {"opId", "o"}},
         app_test::invalid_argument("paths", "more than 10000 paths")},
        {"stage_paths", Json{{"repo", "/nowhere"}, {"paths", {"a", "../b"}}, {"opId", "o"}},
         app_test::invalid_argument("paths", "a path with `.` or `..`")},
        {"discard_paths",
         Json{{"repo", "/nowhere"}, {"tracked", Json::array()}, {"untracked", Json::array()}, {"opId", "o"}},
         app_test::invalid_argument("tracked", "empty")},
        {"discard_paths", Json{{"repo", "/nowhere"}, {"tracked", {"/abs"}}, {"untracked", {""}}, {"opId", "o"}},
         app_test::invalid_argument("tracked", "an absolute path")},
        {"discard_paths", Json{{"repo", "/nowhere"}, {"tracked", Json::array()}, {"untracked", {""}}, {"opId", "o"}},
         app_test::invalid_argument("untracked", "an empty path")},
    };
    // For discard_paths the two lists are judged together for emptiness, and the error is put on
    // `tracked`: an empty `tracked` beside a non-empty `untracked` gets past that check and fails
    // on the untracked path instead. When both lists hold a bad path, `tracked` is reported.
    for (const auto& c : cases) {
        auto answer = b.call(c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, c.error) << c.command;
    }
    // A missing key is refused while the arguments are read, with a plain string for an answer. It
    // comes before the checks of content: `tracked` is empty here too, yet the missing key is what
    // is reported.
    auto missing = b.call("discard_paths", Json{{"repo", "/nowhere"}, {"tracked", Json::array()}, {"opId", "o"}});
    EXPECT_EQ(
        missing.value,
        "invalid args `untracked` for command `discard_paths`: command discard_paths missing required key untracked");
    // The counterpart of the table: with a valid path the same repository name gets as far as the
    // lookup.
    auto not_found = b.call("stage_paths", Json{{"repo", "/nowhere"}, {"paths", {"a"}}, {"opId", "o"}});
    EXPECT_EQ(not_found.value["code"], "repo.not_found");
}

TEST(StagingCommands, ApplySelectionReaderMessages) {
    Backend b;
    Json sel = one_change();
    // The same kind of selection in positional form: path, status, lossy, hunks, and in a hunk the
    // four numbers and then the lines. The status is spelled as a map from the variant's name to
    // null, which must read like the bare name.
    Json as_array = Json::array(
        {"f.txt", Json{{"modified", nullptr}}, false,
         Json::array({Json::array({1, 2, 1, 3,
                                   Json::array({Json::array({"context", "a", false, false}),
                                                Json::array({"removed", "b", false, true})})})})});
    struct Case {
        Json target;
        Json selection;
        // The argument the message blames. A fault deep inside a hunk or a line is still reported
        // under `selection`, with no path to the place.
        std::string key;
        std::string reason;  // empty: read fine (the repository is then missing)
    } cases[] = {
        {"stage", as_array, "", ""},
        {Json{{"unstage", nullptr}}, sel, "", ""},
        {"stash", sel, "target", "unknown variant `stash`, expected one of `stage`, `unstage`, `discard`"},
        {Json{{"stage", 1}}, sel, "target", "invalid type: integer `1`, expected unit variant"},
        {3, sel, "target", "invalid type: integer `3`, expected string or map"},
        {nullptr, sel, "target", "invalid type: unit value, expected string or map"},
        {Json{{"stage", nullptr}, {"unstage", nullptr}}, sel, "target",
         "invalid value: map, expected map with a single key"},
        {"stage", Json::array({"f", "added", false}), "selection",
         "invalid length 3, expected struct PatchSelection with 4 elements"},
        {"stage", Json::array({"f", "added", false, Json::array(), 1}), "selection",
         "invalid length 5, expected fewer elements in array"},
        {"stage", "f", "selection", "invalid type: string \"f\", expected struct PatchSelection"},
        {"stage", Json{{"path", "f"}, {"lossy", false}, {"hunks", Json::array()}}, "selection",
         "missing field `status`"},
        {"stage", Json{{"path", "f"}, {"status", nullptr}, {"lossy", false}, {"hunks", Json::array()}}, "selection",
         "invalid type: unit value, expected string or map"},
        {"stage", Json{{"path", "f"}, {"status", "moved"}, {"lossy", false}, {"hunks", Json::array()}}, "selection",
         "unknown variant `moved`, expected one of `added`, `modified`, `deleted`, `renamed`, `copied`, "
         "`type-changed`, `unmerged`"},
        {"stage", selection("f", Json::array({hunk(-1, 0, 1, 1, Json::array())})), "selection",
         "invalid value: integer `-1`, expected u32"},
        {"stage", selection("f", Json::array({Json::array({1, 1, 1, 1})})), "selection",
         "invalid length 4, expected struct SelectedHunk with 5 elements"},
        {"stage", selection("f", Json::array({hunk(1, 1, 1, 1, Json::array({Json::array({"added", "x", false})}))})),
         "selection", "invalid length 3, expected struct SelectedLine with 4 elements"},
        {"stage", selection("f", Json::array({hunk(1, 1, 1, 1, Json::array({line("moved", "x", true)}))})), "selection",
         "unknown variant `moved`, expected one of `context`, `added`, `removed`"},
        {"stage", selection("f", Json::array({hunk(4294967296, 1, 1, 1, Json::array())})), "selection",
         "invalid value: integer `4294967296`, expected u32"},
    };
    // Arrays of the wrong length get two different texts: one too short names the struct and its
    // element count, one too long asks for fewer elements. The u32 cases sit just outside both
    // ends of the range, -1 and 4294967296, which is one more than the largest u32.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.dump() + " " + c.selection.dump());
        auto answer = b.call("apply_selection", apply_args("/nowhere", c.target, c.selection));
        EXPECT_FALSE(answer.ok);
        if (c.reason.empty()) EXPECT_EQ(answer.value["code"], "repo.not_found") << answer.value.dump();
        else EXPECT_EQ(answer.value, "invalid args `" + c.key + "` for command `apply_selection`: " + c.reason);
    }
}

TEST(StagingCommands, ApplySelectionChecksBeforeAnyWork) {
    Backend b;
    Json big_lines = Json::array();
    // Two hunks of 100000 lines make exactly the 200000 allowed, so `two_big` must pass.
    for (int i = 0; i < 100000; ++i) big_lines.push_back(line("added", "x", true));
    Json two_big = Json::array({hunk(1, 0, 1, 100000, big_lines), hunk(2, 0, 100002, 100000, big_lines)});
    Json over = two_big;
    // `over` is a copy, so `two_big` stays at the limit. The added line is unselected context,
    // which shows that the limit counts all lines over all hunks, not the selected ones.
    over[1]["lines"].push_back(line("context", "y", false));
    struct Case {
        Json selection;
        Json error;  // null: the checks pass (the repository is then missing)
        // Cases that leave this out stage. The refusal of a partly selected added file is tested
        // with "discard", which its text is about.
        std::string target = "stage";
    } cases[] = {
        {selection("", Json::array({hunk(1, 1, 1, 1, Json::array({line("added", "x", true)}))})),
         app_test::invalid_argument("path", "an empty path")},
        {selection("a/../b", Json::array()), app_test::invalid_argument("path", "a path with `.` or `..`")},
        {selection("f", Json::array()), app_test::invalid_argument("hunks", "empty")},
        {selection("f", two_big), nullptr},
        {selection("f", over), app_test::invalid_argument("hunks", "more than 200000 lines")},
        {selection("f", Json::array(
                            {hunk(1, 1, 1, 1, Json::array({line("context", "x", true), line("added", "y", false)}))})),
         app_test::invalid_argument("hunks", "no selected line")},
        {selection("f",
                   Json::array({hunk(0, 0, 1, 2, Json::array({line("added", "x", true), line("added", "y", false)}))}),
                   "added"),
         app_test::invalid_argument("hunks", "f is untracked in the working tree; discard it whole"), "discard"},
        {selection("f", Json::array({hunk(3, 1, 3, 1, Json::array({line("removed", "x", true)})),
                                     hunk(3, 1, 4, 1, Json::array({line("added", "y", true)}))})),
         app_test::invalid_argument("hunks", "two hunks of f start at the same line")},
        // A line break inside a text would write a second file's section into the patch.
        {selection("f",
                   Json::array({hunk(1, 1, 1, 1,
                                     Json::array({line("removed", "x", true),
                                                  line("added", "y\ndiff --git a/g b/g\n--- a/g\n+++ b/g", true)}))})),
         app_test::invalid_argument("hunks", "a line of f holds a line break inside its text")},
        {selection("f", Json::array({hunk(1, 2, 1, 2,
                                          Json::array({line("context", "a\rb", false), line("removed", "x", true),
                                                       line("added", "y", false)}))})),
         app_test::invalid_argument("hunks", "a line of f holds a line break inside its text")},
        {selection("f", Json::array({hunk(1, 1, 1, 2,
                                          Json::array({line("removed", "x", true), line("added", "y", true),
                                                       line("added", "z\n", false)}))})),
         app_test::invalid_argument("hunks", "a line of f holds a line break inside its text"), "unstage"},
        // The carriage return that ends a CRLF line is part of its text.
        {selection("f", Json::array({hunk(1, 1, 1, 1,
                                          Json::array({line("removed", "x\r", true), line("added", "y\r", true)}))})),
         nullptr},
    };
    // Some rules the cases pin down: a selected context line does not count as a selected line;
    // hunks clash by their old start, as 3 and 3 do although their new starts are 3 and 4; line
    // breaks are refused in context and unselected lines too. A carriage return is refused inside
    // a text but accepted as its last character.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.dump());
        auto answer = b.call("apply_selection", apply_args("/nowhere", c.target, c.selection));
        EXPECT_FALSE(answer.ok);
        if (c.error.is_null()) EXPECT_EQ(answer.value["code"], "repo.not_found");
        else EXPECT_EQ(answer.value, c.error);
    }
}

TEST(StagingCommands, ApplySelectionStagesAndReportsGitsRefusal) {
    fixtures::TestRepo repo;
    repo.commit("base", "f.txt", "a\nb\n");
    repo.write("f.txt", "a\nB\nc\n");
    Backend b;
    std::string root = repo.root().string();
    auto staged = b.call("apply_selection", apply_args(root, "stage", one_change()));
    ASSERT_TRUE(staged.ok) << staged.value.dump();
    EXPECT_EQ(staged.value, nullptr);
    // `:f.txt` is the file as the index has it. The work tree also holds `c`, which must not show
    // up here.
    EXPECT_EQ(repo.git({"show", ":f.txt"}), "a\nB\n");

    // The same patch again no longer applies to the index.
    std::string index_before = repo.git({"ls-files", "-s"});
    // The patch removes `b`, but the index now has `B` in that place, so git finds nothing to
    // match.
    auto again = b.call("apply_selection", apply_args(root, "stage", one_change()));
    ASSERT_FALSE(again.ok);
    EXPECT_EQ(again.value["code"], "git.cli_failed");
    std::string detail = again.value["detail"];
    EXPECT_NE(detail.find("patch does not apply"), std::string::npos) << detail;
    // The message is built from git's arguments and the same text as `detail`. The lone dash makes
    // git apply read the patch from standard input.
    EXPECT_EQ(again.value["message"], "git apply --whitespace=nowarn --cached - failed: " + detail);
    // The listing holds the mode, blob and stage of each entry, so equal listings mean the refused
    // patch changed none of them.
    EXPECT_EQ(repo.git({"ls-files", "-s"}), index_before);
    EXPECT_EQ(fixtures::read_file(repo.root() / "f.txt"), "a\nB\nc\n");
}

}  // namespace
