// The porcelain v2 parser, the status-letter decoder and the row order.
#include "git_core/status/status.hpp"

#include <gtest/gtest.h>

namespace {

using git_core::ChangeKind;
using git_core::status::StatusEntry;
using namespace std::string_literals;

// Ends a record with NUL, as git does under -z; a name with blanks or line breaks then needs no
// quoting.
std::string rec(std::string s) { return s + '\0'; }

TEST(StatusParse, RecordsBecomeRows) {
    struct Case {
        std::string name;
        std::string output;
        bool keep_untracked;
        std::vector<StatusEntry> rows;
    };
    // The fields between the status letters and the path: submodule state, three modes and two
    // object ids. The closing space matters, as the path is appended directly.
    const std::string ord = "N... 100644 100644 100644 0123 4567 ";
    // A rename spans two records, the second being the bare old path; when that one is missing the
    // row is kept without old_path. With keep_untracked off, "?" records go but "!" records stay.
    // Records with too few fields or an empty path give no row and do not stop the ones after
    // them.
    std::vector<Case> cases = {
        {"empty", "", true, {}},
        {"modified_with_space",
         rec("1 .M " + ord + "a b.txt"),
         true,
         {{.path = "a b.txt", .unstaged = ChangeKind::modified}}},
        {"rename_with_old_path",
         rec("2 R. " + ord + "R100 new.txt") + rec("old.txt"),
         true,
         {{.path = "new.txt", .old_path = "old.txt", .staged = ChangeKind::renamed}}},
        {"rename_at_the_end",
         rec("2 R. " + ord + "R100 new.txt"),
         true,
         {{.path = "new.txt", .staged = ChangeKind::renamed}}},
        {"unmerged",
         rec("u UU N... 100644 100644 100644 100644 a b c c.txt"),
         true,
         {{.path = "c.txt", .unstaged = ChangeKind::unmerged, .conflicted = true}}},
        {"untracked_dropped_ignored_kept",
         rec("? u.txt") + rec("! i.log"),
         false,
         {{.path = "i.log", .ignored = true}}},
        {"malformed_records_skipped",
         rec("1 .M too few") + rec("# branch.oid abc") + rec("1 .M " + ord) + "\0\0"s + rec("? ") +
             rec("1 A. " + ord + "ok"),
         true,
         {{.path = "ok", .staged = ChangeKind::added}}},
        {"unknown_letter_one_side", rec("1 XM " + ord + "x"), true, {{.path = "x", .unstaged = ChangeKind::modified}}},
    };
    for (const auto& c : cases) {
        auto rows = git_core::status::parse_porcelain(c.output, c.keep_untracked);
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

TEST(StatusParse, DecodeXy) {
    using Pair = git_core::status::KindPair;
    // A missing letter means no kind on that side, and letters past the second are ignored: "TCD"
    // reads as T and C.
    EXPECT_EQ(git_core::status::decode_xy(""), Pair());
    EXPECT_EQ(git_core::status::decode_xy("A"), Pair(ChangeKind::added, std::nullopt));
    EXPECT_EQ(git_core::status::decode_xy(".M"), Pair(std::nullopt, ChangeKind::modified));
    // Conflict, untracked and ignored codes carry no change kind; rows show those states through
    // other fields.
    for (auto code : {"UU", "??", "!!"}) EXPECT_EQ(git_core::status::decode_xy(code), Pair()) << code;
    EXPECT_EQ(git_core::status::decode_xy("TCD"), Pair(ChangeKind::type_changed, ChangeKind::copied));
}

TEST(StatusParse, SortAndMerge) {
    std::vector<StatusEntry> rows = {
        {.path = "b"},
        {.path = "a", .untracked = true},
        {.path = "a", .staged = ChangeKind::deleted},
        {.path = "a0"},
        {.path = "a/b"},
        {.path = "B"},
    };
    git_core::status::sort_rows(rows);
    std::vector<std::string> order;
    for (const auto& r : rows) order.push_back(r.path);
    // The order is by bytes: "B" (0x42) comes before "a" (0x61), and "/" (0x2f) before "0" (0x30),
    // which puts a/b ahead of a0.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "a", "a/b", "a0", "b"}));
    // Of two rows with one path the tracked one comes first, although it was given second.
    EXPECT_FALSE(rows[1].untracked);
    git_core::status::merge_rows(rows);
    // The two "a" rows become one that holds both the staged delete and the untracked flag, so six
    // rows turn into five.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].staged, ChangeKind::deleted);
    EXPECT_TRUE(rows[1].untracked);
}

TEST(StatusParse, OptionArguments) {
    // Ignored files alone still ask git for untracked ones; the parser's keep_untracked argument
    // can drop those again.
    auto args = git_core::status::option_args({.include_ignored = true, .include_untracked = false, .renames = true});
    EXPECT_EQ(args, (std::vector<std::string>{"--untracked-files=all", "--ignored=traditional", "--renames"}));
}

}  // namespace
