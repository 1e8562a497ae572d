// The "files" member writer: every member written, nulls kept, escapes exact.
#include "git_core/diff/records.hpp"

#include <gtest/gtest.h>

namespace {

using namespace git_core;

// The writer appends to a string that already holds part of an object. Its last argument tells
// whether the member comes first: true leaves out the comma, false puts one before "files". The
// object's closing brace is left to the caller.
TEST(DiffRecords, EmptyListAndEmptyParts) {
    std::string out = "{";
    diff::files_json(out, {}, true);
    EXPECT_EQ(out, R"({"files":[])");

    FileDiff f;
    f.status = ChangeKind::type_changed;
    f.path = "p";
    // A similarity set to 0 has to come out as 0, while the unset old path and ids come out as
    // null.
    f.similarity = 0;
    out = "{\"a\":1";
    diff::files_json(out, {f}, false);
    EXPECT_EQ(out, R"({"a":1,"files":[{"status":"type-changed","path":"p","oldPath":null,"oldId":null,"newId":null,)"
                   R"("similarity":0,"additions":0,"deletions":0,"hunks":[],"isBinary":false,"isLarge":false,)"
                   R"("isGenerated":false,"isTest":false,"isLossy":false}])");
}

TEST(DiffRecords, LinesSpansAndEscapes) {
    // Spans count bytes: the accented letter takes two, so the x sits at 6 to 7.
    DiffLine line{.kind = LineKind::added, .new_number = 3, .text = "caf\xc3\xa9 x\t\"\x1b", .spans = {{6, 7}}};
    DiffHunk hunk{.old_start = 1, .old_lines = 0, .new_start = 3, .new_lines = 1, .header = "@@", .lines = {line}};
    FileDiff f{.status = ChangeKind::added, .path = "a/b", .hunks = {hunk}};
    std::string out;
    diff::files_json(out, {f}, true);
    EXPECT_NE(out.find(R"("lines":[{"kind":"added","oldNumber":null,"newNumber":3,"text":"caf)"
                       "\xc3\xa9"
                       R"( x\t\"\u001b","spans":[{"start":6,"end":7}],"noNewline":false}])"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("path":"a/b")"), std::string::npos);
}

}  // namespace
