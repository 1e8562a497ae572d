// The diff engine's small rules: the text-diff facility, intra-line spans,
// classification, literal paths, restriction matching, status parsing.
#include "git_core/diff/internal.hpp"
#include "git_core/diff/pages.hpp"
#include "git_core/diff/textdiff/lcs.hpp"
#include "git_core/diff/textdiff/myers.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

namespace diff = git_core::diff;
namespace textdiff = git_core::textdiff;
using git_core::LineSpan;

// The script covers both sequences completely and in order, and its equal
// runs really are equal.
void expect_complete(const std::vector<int>& a, const std::vector<int>& b, const std::vector<textdiff::Op>& ops) {
    // i and j are the positions reached so far. Each operation must start exactly there, so a gap,
    // an overlap or a wrong order fails at the operation that causes it, and the final comparison
    // catches a script that stops early.
    std::size_t i = 0, j = 0;
    for (const auto& op : ops) {
        ASSERT_EQ(op.old_index, i);
        ASSERT_EQ(op.new_index, j);
        // The lengths must agree before the elements are compared, since one count drives both
        // indexes. Other kinds may have different lengths on the two sides.
        if (op.kind == textdiff::OpKind::equal) {
            ASSERT_EQ(op.old_len, op.new_len);
            for (std::size_t k = 0; k < op.old_len; ++k) ASSERT_EQ(a[i + k], b[j + k]);
        }
        i += op.old_len;
        j += op.new_len;
    }
    EXPECT_EQ(i, a.size());
    EXPECT_EQ(j, b.size());
}

// The fixed seed gives the same 300 inputs on each run. Lengths run from 0 to 29, so empty
// sequences can occur, and only four values are used, which gives many repeats and many equally
// good alignments.
TEST(TextDiff, ScriptsAreCompleteAndMinimalOnSmallCases) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<int> a(rng() % 30), b(rng() % 30);
        for (auto& x : a) x = static_cast<int>(rng() % 4);
        for (auto& x : b) x = static_cast<int>(rng() % 4);
        auto ops = textdiff::diff<int>(a, b);
        expect_complete(a, b, ops);
        // Minimal: the equal total is the longest common subsequence.
        std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1));
        // Cell x, y holds the longest common subsequence of the first x and first y elements; row
        // and column 0 stay zero for the empty prefix.
        for (std::size_t x = 1; x <= a.size(); ++x)
            for (std::size_t y = 1; y <= b.size(); ++y)
                lcs[x][y] = a[x - 1] == b[y - 1] ? lcs[x - 1][y - 1] + 1 : std::max(lcs[x - 1][y], lcs[x][y - 1]);
        // Elements outside equal runs are deleted or inserted, so their number is both lengths
        // minus twice this total. With lengths 5 and 4 and 3 equal elements, 3 changes remain; the
        // largest equal total thus means the shortest script.
        std::size_t equal = 0;
        for (const auto& op : ops)
            if (op.kind == textdiff::OpKind::equal) equal += op.old_len;
        EXPECT_EQ(static_cast<int>(equal), lcs[a.size()][b.size()]);
    }
}

// Lengths around the 64-token word edges, tokens inside and outside ASCII.
TEST(TextDiff, BitParallelSubsequenceAgreesWithTheTable) {
    std::mt19937 rng(11);
    // The order matters: the first three tokens are plain ASCII and even rounds draw from those
    // alone. 0x7f and 0x80 lie on either side of the ASCII edge, and the last value is above the
    // highest Unicode code point.
    const std::uint32_t alphabet[] = {'a', 'b', ' ', 0x7f, 0x80, 0xf1, 0x4e2d, 0x110041};
    // 63 to 65 surround one full word and 127 to 129 two; 200 leaves a fourth word with just 8
    // bits in use.
    for (std::size_t size : {1u, 2u, 63u, 64u, 65u, 127u, 128u, 129u, 200u}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::uint32_t> a(size), b(1 + rng() % 150);
            // Odd rounds draw from all eight tokens, even rounds from three, which makes matches
            // far denser.
            for (auto& x : a) x = alphabet[rng() % (round % 2 ? 8 : 3)];
            for (auto& x : b) x = alphabet[rng() % (round % 2 ? 8 : 3)];
            std::vector<std::vector<std::size_t>> lcs(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
            for (std::size_t x = 1; x <= a.size(); ++x)
                for (std::size_t y = 1; y <= b.size(); ++y)
                    lcs[x][y] = a[x - 1] == b[y - 1] ? lcs[x - 1][y - 1] + 1 : std::max(lcs[x - 1][y], lcs[x][y - 1]);
            ASSERT_EQ(textdiff::lcs_length(a, b), lcs[a.size()][b.size()]) << "size " << size << " round " << round;
        }
    }
    // The loop gives both sides at least one token, so the empty side needs a check of its own.
    EXPECT_EQ(textdiff::lcs_length({}, std::vector<std::uint32_t>{1}), 0u);
}

// The deadline is over before the work starts. Only completeness is checked, because a search cut
// short need not find the shortest script.
TEST(TextDiff, APassedDeadlineStillGivesACompleteScript) {
    std::vector<int> a(500), b(500);
    // Both begin with 0 to 4 and then part, and their last elements differ (2 and 4), so trimming
    // equal ends leaves nearly all the work to the search.
    for (int i = 0; i < 500; ++i) a[i] = i % 7, b[i] = i % 5;
    auto ops = textdiff::diff<int>(a, b, textdiff::Clock::now() - std::chrono::seconds(1));
    expect_complete(a, b, ops);
}

// Each pair is a start and an exclusive end, in bytes.
std::vector<LineSpan> spans(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> list) {
    std::vector<LineSpan> out;
    for (auto [s, e] : list) out.push_back({s, e});
    return out;
}

// Turns spans into standard pairs, which the test library can compare and also print when a check
// fails.
std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(const std::vector<LineSpan>& v) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& s : v) out.emplace_back(s.start, s.end);
    return out;
}

TEST(IntraLineSpans, PairsFromTheTable) {
    // An empty want means that the two lines get no spans at all, which differs from a result
    // whose span list is empty on one side.
    struct Case {
        std::string old_text, new_text;
        std::optional<std::pair<std::vector<LineSpan>, std::vector<LineSpan>>> want;
    };
    // The only difference is the last byte, so a comparison that stopped short of the limit would
    // miss it.
    std::string long_a(2000, 'a'), long_b = std::string(1999, 'a') + "b";
    std::string longer_a(2001, 'a'), longer_b = std::string(2000, 'a') + "b";
    // The ratio is twice the matching characters over the characters of both lines: "ab" and
    // "abcdef" give 4 of 8, just enough. "ab1cd2ef" differs at 2 and 5 with two equal bytes
    // between, which join into 2 to 6; three equal bytes in the next case keep the spans apart.
    std::vector<Case> cases = {
        {"abc", "abd", {{spans({{2, 3}}), spans({{2, 3}})}}},
        {"a\xc3\xb1"
         "b",
         "axb",
         {{spans({{1, 3}}), spans({{1, 2}})}}},                          // byte offsets, not characters
        {"ab1cd2ef", "ab3cd4ef", {{spans({{2, 6}}), spans({{2, 6}})}}},  // a gap of two joins
        {"ab1cde2f", "ab3cde4f", {{spans({{2, 3}, {6, 7}}), spans({{2, 3}, {6, 7}})}}},
        {"a", "b", std::nullopt},  // match ratio 0
        {"same", "same", std::nullopt},
        {"", "x", std::nullopt},
        {long_a, long_b, {{spans({{1999, 2000}}), spans({{1999, 2000}})}}},  // 2,000 bytes are compared
        {longer_a, longer_b, std::nullopt},                                  // 2,001 are not
        {"ab", "abcdefgh", {{spans({}), spans({{2, 8}})}}},                  // 3 x 3 >= 9, ratio 0.4 -> refused below
        {"ab", "abcdefghi", std::nullopt},                                   // 3 x 3 < 10
        {"abcd", "abcde", {{spans({}), spans({{4, 5}})}}},                   // an inserted character
        {"ab", "abcdef", {{spans({}), spans({{2, 6}})}}},                    // ratio exactly 0.5 passes
        {"tab\there", "tab here", {{spans({{3, 4}}), spans({{3, 4}})}}},     // white space counts
    };
    // The index counts from zero and means the "abcdefgh" case, so a case inserted above it must
    // move this number too.
    cases[9].want = std::nullopt;  // 2 of 10 characters match: ratio 0.4
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old_text.substr(0, 20) + " / " + c.new_text.substr(0, 20));
        auto got = diff::intra_line_spans(c.old_text, c.new_text);
        // Once both sides agree on having a value, the check for an empty result below protects
        // both from being read when unset.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_EQ(pairs(got->old_spans), pairs(c.want->first));
        EXPECT_EQ(pairs(got->new_spans), pairs(c.want->second));
    }
}

// Within each group the texts share three of four characters, enough for spans, so where spans are
// missing it is the order of the lines that prevents them.
TEST(IntraLineSpans, OnlyRemovedLinesDirectlyFollowedByAddedLinesPair) {
    using git_core::DiffLine;
    using git_core::LineKind;
    auto line = [](LineKind k, std::string t) {
        DiffLine l;
        l.kind = k;
        l.text = std::move(t);
        return l;
    };
    // abcA pairs with abcC, and abcB is left over because there is just one added line. A context
    // line separates zzzA from zzzB, and qqqA is added before qqqB is removed, so neither couple
    // pairs.
    std::vector<DiffLine> lines = {
        line(LineKind::removed, "abcA"), line(LineKind::removed, "abcB"), line(LineKind::added, "abcC"),
        line(LineKind::context, "x"),    line(LineKind::removed, "zzzA"), line(LineKind::context, "y"),
        line(LineKind::added, "zzzB"),   line(LineKind::added, "qqqA"),   line(LineKind::removed, "qqqB")};
    diff::pair_changed_lines(lines);
    EXPECT_EQ(lines[0].spans.size(), 1u);
    EXPECT_TRUE(lines[1].spans.empty());
    EXPECT_EQ(lines[2].spans.size(), 1u);
    for (std::size_t i = 3; i < lines.size(); ++i) EXPECT_TRUE(lines[i].spans.empty()) << i;
}

// The result holds the start of each character and then the end of the text, one entry more than
// there are characters. An empty text therefore still gives a single 0.
TEST(IntraLineSpans, CharacterOffsets) {
    EXPECT_EQ(diff::char_offsets(""), std::vector<std::uint32_t>{0});
    EXPECT_EQ(diff::char_offsets("a\xc3\xa9z"), (std::vector<std::uint32_t>{0, 1, 3, 4}));
}

TEST(Classification, GeneratedTestAndLarge) {
    struct Case {
        std::string path;
        bool generated, test;
    };
    // File names match by exact case, while "Tests" and "__TESTS__" show that folder names do not.
    // Generated suffixes need something before them, so ".map" fails, but "_test.go" and
    // "test_.py" pass with nothing in the free part. A folder must match by its whole name, which
    // leaves out "testdata", and needs a file below it, which leaves out "test/".
    std::vector<Case> cases = {
        {"Cargo.lock", true, false},
        {"cargo.lock", false, false},
        {"vendor/Cargo.lock", true, false},
        {"Cargo.lock/readme", false, false},
        {".min.js", false, false},
        {"x.min.js", true, false},
        {"x.min.JS", false, false},
        {"a.map", true, false},
        {".map", false, false},
        {"src/Tests/Widget.cs", false, true},
        {"__TESTS__/a.js", false, true},
        {"testdata/a.txt", false, false},
        {"test/", false, false},
        {"spec.ts", false, false},
        {"a.spec.ts", false, true},
        {"a.spec", false, false},
        {"test_.py", false, true},
        {"test_main.py", false, true},
        {"Test_main.py", false, false},
        {"button.test.tsx", false, true},
        {"x.Test.ts", false, false},
        {"_test.go", false, true},
        {"pkg/a_test.rs", false, true},
        {"FooTest.java", false, true},
        {"FooTests.cs", false, true},
        {"fixtures//a.txt", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diff::generated_by_name(c.path), c.generated) << c.path;
        EXPECT_EQ(diff::is_test_path(c.path), c.test) << c.path;
    }
    // The size limit is 1048576 bytes inclusive, and the first two arguments are judged
    // separately: both may sit at the limit. The last two are added, and 2500 with 2500 still
    // passes.
    EXPECT_TRUE(diff::is_large(1048577, 0, 1, 0));
    EXPECT_FALSE(diff::is_large(1048576, 1048576, 2500, 2500));
    // In 32 bits this sum would wrap to 0 and look small, so it has to be made in a wider type.
    EXPECT_TRUE(diff::is_large(0, 0, 0xFFFFFFFFu, 1));
}

// The second argument marks a folder, where the rules are stricter: a leading "#" and a "*" pass
// for a file and are refused for a folder. A leading "!" and a backslash are refused even for a
// file, and so is a folder name that ends in a space.
TEST(LiteralPaths, RulesForFilesAndFolders) {
    EXPECT_TRUE(diff::literal_safe("#x", false));
    EXPECT_FALSE(diff::literal_safe("#x", true));
    EXPECT_TRUE(diff::literal_safe("a*b", false));
    EXPECT_FALSE(diff::literal_safe("a*b/", true));
    EXPECT_FALSE(diff::literal_safe("!x", false));
    EXPECT_FALSE(diff::literal_safe("a\\b", false));
    EXPECT_FALSE(diff::literal_safe("dir /", true));
    EXPECT_TRUE(diff::literal_safe("docs/", true));
}

TEST(Restriction, PrefixAndExactEntries) {
    // The second list holds prefixes, the third names that must match whole.
    diff::Restriction only{{}, {"src/", "lib/x"}, {"README"}};
    auto delta = [](const char* old_path, const char* new_path) {
        git_diff_delta d{};
        d.old_file.path = old_path;
        d.new_file.path = new_path;
        return d;
    };
    EXPECT_TRUE(diff::delta_in_restriction(delta("src/a.c", "src/a.c"), only));
    // The folder's own name passes without the slash of its entry, while that slash keeps "srcs"
    // out.
    EXPECT_TRUE(diff::delta_in_restriction(delta("src", "src"), only));
    EXPECT_FALSE(diff::delta_in_restriction(delta("srcs/a.c", "srcs/a.c"), only));
    EXPECT_TRUE(diff::delta_in_restriction(delta("lib", "lib"), only));  // a submodule containing the entry
    EXPECT_TRUE(diff::delta_in_restriction(delta("README", "README"), only));
    EXPECT_FALSE(diff::delta_in_restriction(delta("README.md", "README.md"), only));
    // One matching side is enough, so a file renamed out of the folder stays in the result.
    EXPECT_TRUE(diff::delta_in_restriction(delta("src/old.c", "elsewhere.c"), only));  // the old path matches
}

TEST(Sorting, StableByteOrderOnNewElseOldPath) {
    // The result is a list of input positions. "B" comes first because capitals have lower byte
    // values than small letters, and the two equal "b" entries keep their order, 0 before 2.
    EXPECT_EQ(diff::sort_deltas({"b", "a", "b", "B"}), (std::vector<std::size_t>{3, 1, 0, 2}));
    std::vector<std::string> paths = {"b", "a", "b", "a/"};
    // Works in place: equal paths become neighbours by sorting and are then reduced to one, and
    // "a" goes before the longer "a/".
    diff::sort_unique(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"a", "a/", "b"}));
}

TEST(MissingObjectId, QuotedInParentheses) {
    std::string id(40, 'a');
    EXPECT_EQ(diff::missing_object_id("object not found - no match for id (" + id + ")"), id);
    // Exactly 40 hexadecimal digits are required: 39 are too few, and in the next check the length
    // is right but "g" is no such digit.
    EXPECT_EQ(diff::missing_object_id("(" + std::string(39, 'a') + ")"), std::nullopt);
    EXPECT_EQ(diff::missing_object_id("(" + std::string(39, 'a') + "g)"), std::nullopt);
    EXPECT_EQ(diff::missing_object_id("no parentheses"), std::nullopt);
}

// The modes are octal, as the leading 0 says. Among regular files the execute bit separates the
// two types, so 0600 counts the same as 0644; mode 0 stands for a side without an entry.
TEST(ModeTypes, TypeBitsDecideNotTheWholeMode) {
    EXPECT_EQ(diff::mode_type(0100644), diff::ModeType::blob);
    EXPECT_EQ(diff::mode_type(0100600), diff::ModeType::blob);  // accepted by git mktree
    EXPECT_EQ(diff::mode_type(0100755), diff::ModeType::executable);
    EXPECT_EQ(diff::mode_type(0120000), diff::ModeType::link);
    EXPECT_EQ(diff::mode_type(0160000), diff::ModeType::gitlink);
    EXPECT_EQ(diff::mode_type(040000), diff::ModeType::tree);
    EXPECT_EQ(diff::mode_type(0), diff::ModeType::none);
}

TEST(ChangedPaths, PorcelainRecords) {
    // The NULs are appended as characters because a literal passed as a plain pointer would end at
    // the first one. Starting from a std::string also makes each plus a concatenation and not
    // pointer arithmetic.
    std::string out = std::string("1 .M N... 100644 100644 100644 aaa bbb a file.txt") + '\0' +
                      "2 R. N... 100644 100644 100644 aaa bbb R100 new.txt" + '\0' + "old.txt" + '\0' +
                      "1 .M S.M. 160000 160000 160000 aaa bbb sub" + '\0' +
                      "u UU N... 100644 100644 100644 100644 a b c both.txt" + '\0' + "? dir/" + '\0' + "? u.txt" +
                      '\0' + "! ignored" + '\0';
    auto paths = diff::parse_changed_paths(out);
    // Seven records give six paths: the ignored one is dropped, and "old.txt" is the second field
    // of the rename, to be consumed with it and not read as a record.
    ASSERT_EQ(paths.size(), 6u);
    // The path is whatever follows a fixed number of fields, so its own spaces survive.
    EXPECT_EQ(paths[0].path, "a file.txt");
    EXPECT_EQ(paths[1].path, "new.txt");
    // No trailing slash marks this one; the "S" in its third field says that it is a submodule.
    EXPECT_TRUE(paths[2].folder);
    EXPECT_EQ(paths[3].path, "both.txt");
    EXPECT_TRUE(paths[4].untracked);
    EXPECT_TRUE(paths[4].folder);
    EXPECT_EQ(paths[5].path, "u.txt");
    EXPECT_FALSE(paths[5].folder);
}

}  // namespace
