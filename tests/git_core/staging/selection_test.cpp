/*
 * Checks how a selection of diff lines becomes a patch for staging, unstaging or discarding. Small
 * builders turn short strings into hunks. The selection is first checked for combinations that
 * cannot be written as a patch, then its hunks are filtered and ordered for the target, and
 * finally the patch text is built from them. The tests follow these steps from path quoting and
 * hunk ranges through ordering to complete patches and refusal messages.
 */
#include "git_core/staging/selection.hpp"

#include <gtest/gtest.h>

using namespace git_core;
using namespace git_core::staging;

namespace {

// Line builders: "+x" added, "-x" removed, " x" context; a trailing "*" marks
// the line selected, a trailing "$" marks it without a final newline.
SelectedLine line(std::string spec) {
    SelectedLine l;
    // Markers are peeled off the end in either order, so "+c*$" and "+c$*" mean the same. A text
    // that itself ends in one of these characters cannot be expressed.
    while (!spec.empty() && (spec.back() == '*' || spec.back() == '$')) {
        (spec.back() == '*' ? l.selected : l.no_newline) = true;
        spec.pop_back();
    }
    // Any prefix other than plus or minus counts as context. The prefix is required: substr(1)
    // throws on an empty string.
    l.kind = spec[0] == '+' ? LineKind::added : spec[0] == '-' ? LineKind::removed : LineKind::context;
    l.text = spec.substr(1);
    return l;
}

SelectedHunk hunk(std::uint32_t os, std::uint32_t ol, std::uint32_t ns, std::uint32_t nl,
                  std::vector<std::string> lines) {
    // Old start and count, then new start and count. They are stored as given and not compared
    // with the lines, so a case has to supply numbers that suit what it tests.
    SelectedHunk h{os, ol, ns, nl, {}};
    for (auto& s : lines) h.lines.push_back(line(s));
    return h;
}

PatchSelection selection(std::string path, ChangeKind status, std::vector<SelectedHunk> hunks, bool lossy = false) {
    return {std::move(path), status, lossy, std::move(hunks)};
}

std::string patch(const PatchSelection& s, PatchTarget t, FileMode mode = FileMode::regular) {
    // The target is needed twice, because it decides the order of the hunks as well as how
    // unselected lines are written.
    return build_patch(s, t, selected_hunks(s, t), mode);
}

TEST(SelectionText, QuotePath) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a/plain name.txt", "a/plain name.txt"},
        {"a/tab\there", "\"a/tab\\there\""},
        {"a/q\"uote", "\"a/q\\\"uote\""},
        {"a/back\\slash", "\"a/back\\\\slash\""},
        {"a/caf\xc3\xa9.txt", "\"a/caf\\303\\251.txt\""},
        {"a/nl\ncr\r\x01\x7f", "\"a/nl\\ncr\\r\\001\\177\""},
    };
    // A space alone does not call for quotes. Tab, newline, carriage return, quote and backslash
    // get their short escapes, and other control or high bytes get three octal digits: 0xc3 is 303
    // and 0x7f is 177.
    for (const auto& c : cases) EXPECT_EQ(quote_path(c.in), c.out);
}

TEST(SelectionText, HunkRange) {
    // A count of 1 is left out, as unified diffs allow, but 0 must be written or it would read as
    // 1.
    EXPECT_EQ(hunk_range(5, 1), "5");
    EXPECT_EQ(hunk_range(5, 0), "5,0");
    EXPECT_EQ(hunk_range(0, 0), "0,0");
    EXPECT_EQ(hunk_range(3, 4), "3,4");
}

TEST(SelectionOrder, SelectedHunksSortStablyAndDropUnselected) {
    // The third hunk has no selected line and must vanish. The second and fourth share both
    // starts, which makes the stability of the sort visible.
    std::vector<SelectedHunk> hunks{hunk(9, 1, 2, 1, {"-a*"}), hunk(1, 1, 8, 1, {"-b*"}), hunk(5, 1, 5, 1, {"-c"}),
                                    hunk(1, 1, 8, 1, {"+d*"}), hunk(1, 1, 3, 1, {"+e*"})};
    // (oldStart, newStart); equal keys keep their input order.
    EXPECT_EQ(selected_hunks(hunks, false), (OrderedHunks{&hunks[4], &hunks[1], &hunks[3], &hunks[0]}));
    // With true the new start leads: the first hunk, new start 2, moves from last place to first.
    EXPECT_EQ(selected_hunks(hunks, true), (OrderedHunks{&hunks[0], &hunks[4], &hunks[1], &hunks[3]}));
}

// Staging keeps the old start and derives the new one; unstaging and discarding keep the new start
// and derive the old one. The difference in line count made by hunks already written shifts the
// derived side.
TEST(SelectionPatch, Table) {
    struct Case {
        std::string name;
        PatchSelection sel;
        PatchTarget target;
        FileMode mode;
        std::string body;  // after "diff --git" and, for ordinary patches, the ---/+++ lines of f
    };
    const std::string ordinary = "diff --git a/f b/f\n--- a/f\n+++ b/f\n";
    std::vector<Case> cases = {
        {"one added line, no context: old count 0, new start + 1",
         selection("f", ChangeKind::modified, {hunk(3, 0, 4, 2, {"+x*", "+y"})}), PatchTarget::stage, FileMode::regular,
         ordinary + "@@ -3,0 +4 @@\n+x\n"},
        {"only the second hunk: the first is not written, d stays 0",
         selection("f", ChangeKind::modified,
                   {hunk(1, 1, 1, 4, {" a", "+b", "+c", "+d"}), hunk(10, 3, 13, 3, {" p", "-q*", "+Q*", " r"})}),
         PatchTarget::stage, FileMode::regular, ordinary + "@@ -10,3 +10,3 @@\n p\n-q\n+Q\n r\n"},
        {"stage: unselected removal becomes context, unselected addition is left out",
         selection("f", ChangeKind::modified, {hunk(2, 2, 2, 2, {"-a", "-b*", "+A", "+B*"})}), PatchTarget::stage,
         FileMode::regular, ordinary + "@@ -2,2 +2,2 @@\n a\n-b\n+B\n"},
        {"unstage: out of order, unselected additions become context",
         selection("f", ChangeKind::modified, {hunk(4, 1, 6, 1, {"-z*", "+Z"}), hunk(0, 0, 1, 2, {"+a*", "+b"})}),
         PatchTarget::unstage, FileMode::regular, ordinary + "@@ -1 +1,2 @@\n+a\n b\n@@ -5,2 +6 @@\n-z\n Z\n"},
        {"a start below zero is written as 0",
         selection("f", ChangeKind::modified,
                   {hunk(0, 0, 1, 5, {"+1*", "+2*", "+3*", "+4*", "+5*"}), hunk(1, 1, 2, 1, {"-x*", " c"})}),
         PatchTarget::discard, FileMode::regular,
         ordinary + "@@ -0,0 +1,5 @@\n+1\n+2\n+3\n+4\n+5\n@@ -0,2 +2 @@\n-x\n c\n"},
        {"new file in part keeps the selected lines and the mode",
         selection("n.sh", ChangeKind::added, {hunk(0, 0, 1, 3, {"+a*", "+b", "+c*$"})}), PatchTarget::stage,
         FileMode::executable,
         "diff --git a/n.sh b/n.sh\nnew file mode 100755\n--- /dev/null\n+++ b/n.sh\n@@ -0,0 +1,2 @@\n+a\n+c\n"
         "\\ No newline at end of file\n"},
        {"unstaging part of a deletion writes the removed lines as a new file",
         selection("l", ChangeKind::deleted, {hunk(1, 2, 0, 0, {"-x", "-y*"})}), PatchTarget::unstage,
         FileMode::symlink, "diff --git a/l b/l\nnew file mode 120000\n--- /dev/null\n+++ b/l\n@@ -0,0 +1 @@\n+y\n"},
        {"partial unstage of an added file is an ordinary patch",
         selection("f", ChangeKind::added, {hunk(0, 0, 1, 2, {"+a*", "+b"})}), PatchTarget::unstage, FileMode::regular,
         ordinary + "@@ -1 +1,2 @@\n+a\n b\n"},
        {"carriage returns stay, paths are quoted",
         selection("tab\there", ChangeKind::modified, {hunk(1, 1, 1, 1, {"-a\r*", "+b\r*"})}), PatchTarget::stage,
         FileMode::regular,
         "diff --git \"a/tab\\there\" \"b/tab\\there\"\n--- \"a/tab\\there\"\n+++ \"b/tab\\there\"\n"
         "@@ -1 +1 @@\n-a\r\n+b\r\n"},
        {"the old last line re-added with its removal",
         selection("f", ChangeKind::modified, {hunk(1, 1, 1, 2, {"-last$*", "+last*", "+more$"})}), PatchTarget::stage,
         FileMode::regular, ordinary + "@@ -1 +1 @@\n-last\n\\ No newline at end of file\n+last\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows must pass the check before a patch is built from them. The streamed error() is
        // evaluated only when the assertion fails, that is, when there is an error to read.
        ASSERT_TRUE(check_selection(c.sel, c.target)) << check_selection(c.sel, c.target).error();
        EXPECT_EQ(patch(c.sel, c.target, c.mode), c.body);
    }
}

// The first row breaks two rules, lossy text and a partial discard of an untracked file, and the
// lossy message must win; the second row drops the lossy flag to reach the next rule. Equal starts
// are judged on the side that the target keeps: old starts 3 and 3 for stage, new starts 5 and 5
// for unstage. The newline rows would put text after a line that has no newline: staging only
// "+more" leaves "last" as context with "more" behind it.
TEST(SelectionCheck, RefusalsInOrder) {
    struct Case {
        PatchSelection sel;
        PatchTarget target;
        std::string message;
    } cases[] = {
        {selection("f", ChangeKind::added, {hunk(0, 0, 1, 2, {"+a*", "+b"})}, true), PatchTarget::discard,
         "f holds bytes that are not UTF-8; stage, unstage or discard it whole"},
        {selection("f", ChangeKind::added, {hunk(0, 0, 1, 2, {"+a*", "+b"})}), PatchTarget::discard,
         "f is untracked in the working tree; discard it whole"},
        {selection("f", ChangeKind::deleted, {hunk(1, 2, 0, 0, {"-a*", "-b"})}), PatchTarget::discard,
         "f is deleted in the working tree; discard it whole"},
        {selection("f", ChangeKind::modified, {hunk(3, 1, 3, 1, {"-a*"}), hunk(3, 1, 5, 1, {"+b*"})}),
         PatchTarget::stage, "two hunks of f start at the same line"},
        {selection("f", ChangeKind::modified, {hunk(3, 1, 5, 1, {"-a*"}), hunk(4, 1, 5, 1, {"+b*"})}),
         PatchTarget::unstage, "two hunks of f start at the same line"},
        {selection("f", ChangeKind::added, {hunk(0, 0, 1, 3, {"+a*$", "+b*", "+c"})}), PatchTarget::stage,
         "the end of f changes without a newline; select the last line together with the rest"},
        {selection("f", ChangeKind::modified, {hunk(1, 1, 1, 2, {"-last$", "+last", "+more*$"})}), PatchTarget::stage,
         "the end of f changes without a newline; select the last line's removal and addition together"},
        {selection("f", ChangeKind::modified, {hunk(1, 1, 1, 1, {"-a$*", "+b*"}), hunk(5, 0, 5, 1, {"+c*"})}),
         PatchTarget::stage,
         "the end of f changes without a newline; select the last line's removal and addition together"},
        {selection("f", ChangeKind::modified, {hunk(1, 1, 1, 2, {"-last$*", "+last", "+more$"})}), PatchTarget::unstage,
         "the end of f changes without a newline; select the last line's removal and addition together"},
    };
    for (const auto& c : cases) {
        auto r = check_selection(c.sel, c.target);
        // Stops before error() is read from a result that holds none.
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error(), c.message);
    }
}

TEST(SelectionCheck, WholeSelectionsPass) {
    // Taken whole, these never become patches: the whole-path commands run.
    EXPECT_TRUE(
        check_selection(selection("f", ChangeKind::added, {hunk(0, 0, 1, 1, {"+a*"})}, true), PatchTarget::discard));
    // The refusal table rejects the same status and target when one removed line is left
    // unselected; selecting the only line makes the difference.
    EXPECT_TRUE(
        check_selection(selection("f", ChangeKind::deleted, {hunk(1, 1, 0, 0, {"-a*"})}), PatchTarget::discard));
    // An unselected context line does not make a selection partial; only changed lines count.
    EXPECT_FALSE(is_partial(selection("f", ChangeKind::modified, {hunk(1, 1, 1, 1, {" c", "-a*", "+b*"})})));
    // The reverse: marking a context line selected does not make up for the added line left out.
    EXPECT_TRUE(is_partial(selection("f", ChangeKind::modified, {hunk(1, 1, 1, 1, {" c*", "-a*", "+b"})})));
}

}  // namespace
