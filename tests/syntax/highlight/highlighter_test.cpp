// The highlighter's own rules: which syntax a file gets, the limits, the
// classes of scope stacks, how a line is cut into tokens, the checkpoints
// of the time budget and the cancel flag.
#include "syntax/highlight/classify.hpp"
#include "syntax/highlight/highlight.hpp"
#include "syntax/highlight/syntax_set.hpp"
#include "tests/syntax/highlight/render.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace syntax::highlight;
using highlight_test::render;
using std::chrono::steady_clock;

// Drives highlight() with texts built in memory and checks what surrounds the parsing: the choice
// of syntax, the size limits, the stops at checkpoints and the cutting into tokens. Scope stacks
// are classed by calling classify_scope directly. Three outcomes recur: no result means cancelled;
// a result without a syntax means not coloured, with no lines but complete; a result with a syntax
// and complete false means the run was cut short. Tests of the budget pass in their own clock, so
// that stops do not depend on the machine's speed. This shared flag stays false; the cancel test
// uses its own.
std::atomic<bool> not_cancelled{false};

TEST(SyntaxChoice, ByNameExtensionAndFirstLine) {
    struct Case {
        const char* path;
        const char* text;
        const char* syntax;  // "null": not coloured
    };
    // In the bin/tool case a byte order mark stands before "#!" and the line ends in CRLF, and
    // neither may hide the interpreter's name. CMakeLists.txt shows the order of the rules: the
    // whole name wins over the extension txt, which alone would give Plain Text.
    const Case cases[] = {
        {"x.h", "int x;\n", "C++"},
        {"inc/x.H", "int x;\n", "C++"},
        {"x.hh", "int x;\n", "C++"},  // by the extension hh
        {"x.hpp", "int x;\n", "C++"},
        {"Makefile", "all:\n", "Makefile"},               // a whole file name
        {"sub/CMakeLists.txt", "project(x)\n", "CMake"},  // the whole name before the extension txt
        {"notes.txt", "hello\n", "null"},                 // Plain Text gives the empty result
        {"a.RS", "fn main() {}\n", "Rust"},               // ASCII case ignored
        {"bin/tool", "\xEF\xBB\xBF#!/usr/bin/env python3\r\nprint(1)\r\n", "Python"},
        {"bin/run", "#!/bin/bash\necho hi\n", "Bourne Again Shell (bash)"},
        {"dir.d/script", "#!/usr/bin/env node\n", "JavaScript (Babel)"},  // a dot in a folder is no extension
        {"data.unknown", "#!/bin/bash\n", "Bourne Again Shell (bash)"},   // unknown extension: the first line
        {"data.unknown", "plain words\n", "null"},
        {"noext", "", "null"},
    };
    for (const Case& c : cases) {
        auto r = highlight(c.path, c.text, not_cancelled);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->syntax.value_or("null"), c.syntax) << c.path;
        // A file without a syntax counts as complete with no lines, which keeps it apart from a
        // run that was cut short.
        if (!r->syntax) {
            EXPECT_TRUE(r->lines.empty() && r->complete) << c.path;
        }
    }
}

// The syntax comes from the name even when there is nothing to colour. An empty text has no lines,
// while a lone newline ends one line that has no tokens.
TEST(SyntaxChoice, EmptyTextAndALoneNewline) {
    auto empty = highlight("a.rs", "", not_cancelled);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->syntax, "Rust");
    EXPECT_TRUE(empty->lines.empty());
    EXPECT_TRUE(empty->complete);
    auto newline = highlight("a.rs", "\n", not_cancelled);
    ASSERT_TRUE(newline);
    ASSERT_EQ(newline->lines.size(), 1u);
    EXPECT_TRUE(newline->lines[0].empty());
}

// A clock that has run out of budget from its second reading on: a run that
// is inside the limits stops at line 500 at once.
Clock spent_after_start() {
    // The count sits behind a shared pointer, so copies of the clock go on with the same count
    // instead of starting again at the first reading.
    auto calls = std::make_shared<int>(0);
    const auto t0 = steady_clock::now();
    return [calls, t0] { return (*calls)++ == 0 ? t0 : t0 + std::chrono::seconds(2); };
}

TEST(HighlightLimits, SizeLinesAndLineLength) {
    // 3 + 60 + 1 = 64 bytes, and 32,768 of these lines make exactly 2,097,152 bytes. That is also
    // well under 50,000 lines, so only the byte limit is at its edge.
    std::string line64 = "// " + std::string(60, 'x') + "\n";
    std::string max_bytes;
    for (int i = 0; i < 32768; ++i) max_bytes += line64;
    ASSERT_EQ(max_bytes.size(), 2'097'152u);
    std::string max_lines;
    // 100,000 bytes in all, far from the byte limit, so the line count alone decides these cases.
    for (int i = 0; i < 50'000; ++i) max_lines += "a\n";
    // 16,382 letters and the two bytes of the CRLF make 16,384: the terminator counts towards the
    // line's length.
    const std::string long_line = std::string(16'382, 'a') + "\r\n";
    struct Case {
        const char* what;
        std::string text;
        bool coloured;
    };
    // Each limit is tried at its last allowed value and one step beyond it. The "b" after the
    // 50,000th newline is a line of its own although nothing ends it, and an unterminated last
    // line is held to the same length limit as the others.
    const Case cases[] = {
        {"exactly 2,097,152 bytes", max_bytes, true},
        {"one byte more", max_bytes + "x", false},
        {"50,000 lines", max_lines, true},
        {"50,001 lines, the last without a newline", max_lines + "b", false},
        {"a line of 16,384 bytes with its CRLF", "a\n" + long_line + "b\n", true},
        {"a line of 16,385 bytes among short ones", "a\n" + std::string(16'383, 'a') + "\r\nb\n", false},
        {"a last line of 16,385 bytes without a newline", std::string(16'385, 'a'), false},
    };
    for (const Case& c : cases) {
        // The limit check is asked directly and then through highlight(), and the two must agree.
        EXPECT_EQ(within_limits(c.text), c.coloured) << c.what;
        auto r = highlight("a.rs", c.text, not_cancelled, spent_after_start());
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->syntax.has_value(), c.coloured) << c.what;
        if (!c.coloured) {
            EXPECT_TRUE(r->lines.empty() && r->complete) << c.what;
        }
    }
}

TEST(HighlightClock, TheBudgetIsReadEvery500LinesAndStopsStrictlyAfterIt) {
    std::string text;
    for (int i = 0; i < 1200; ++i) text += "let x = 1;\n";
    const auto t0 = steady_clock::now();
    // One nanosecond over the budget stops the run; exactly the budget does not.
    for (auto [after, stops] : {std::pair{kTimeBudget + std::chrono::nanoseconds(1), true}, {kTimeBudget, false}}) {
        auto reads = std::make_shared<int>(0);
        // The first reading is the start and each later one is the same moment, so the elapsed
        // time is "after" at every checkpoint.
        Clock clock = [reads, t0, after] { return (*reads)++ == 0 ? t0 : t0 + after; };
        auto r = highlight("a.rs", text, not_cancelled, clock);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->syntax, "Rust");
        EXPECT_EQ(r->complete, !stops);
        EXPECT_EQ(r->lines.size(), stops ? 500u : 1200u);
        EXPECT_EQ(*reads, stops ? 2 : 3);  // the start, then lines 500 and 1000
    }
}

TEST(HighlightCancel, TheFlagIsReadBeforeLineZeroAndEvery500Lines) {
    std::atomic<bool> cancelled{true};
    EXPECT_FALSE(highlight("a.rs", "fn x() {}\n", cancelled)) << "a text with a syntax";
    // The limits and the choice of syntax are settled before the flag is first read, so these two
    // texts get their uncoloured result even though the run is already cancelled.
    auto oversized = highlight("a.rs", std::string(16'385, 'a'), cancelled);
    ASSERT_TRUE(oversized);
    EXPECT_FALSE(oversized->syntax);
    auto no_syntax = highlight("a.unknown", "words\n", cancelled);
    ASSERT_TRUE(no_syntax);
    EXPECT_FALSE(no_syntax->syntax);

    // Set at the clock's reading of line 500: seen only at line 1000. The
    // clock stands still, so the budget never cuts the run however slow it is.
    const auto t0 = steady_clock::now();
    for (auto [lines, seen] : {std::pair{1000, false}, {1001, true}}) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += "let x = 1;\n";
        std::atomic<bool> flag{false};
        auto reads = std::make_shared<int>(0);
        Clock clock = [reads, &flag, t0] {
            if ((*reads)++ == 1) flag = true;
            return t0;
        };
        auto r = highlight("a.rs", text, flag, clock);
        EXPECT_EQ(!r, seen) << lines;
        // The flag was set during this run but no later checkpoint saw it, so the result must be
        // whole and not marked as cut.
        if (r) {
            EXPECT_TRUE(r->complete);
        }
    }
}

TEST(ScopeClasses, EveryRuleAndTheOperatorMark) {
    struct Case {
        std::vector<const char*> stack;  // outermost first
        TokenClass expected;
        bool mark;
    };
    using enum TokenClass;
    // Scopes are tried from the innermost outwards, and one that decides nothing is passed over:
    // under "string.quoted" the punctuation of the opening quote yields to string. The mark goes
    // with keyword.operator and storage.type.function. The class stays keyword there, and the
    // token's own text settles later whether it becomes punctuation, as the line cutting cases
    // show with "+" and "instanceof".
    const Case cases[] = {
        {{"source.md", "entity.name.section.markdown"}, type, false},  // 1: a section name alone falls back to type
        {{"markup.heading.1.markdown", "entity.name.section.markdown"}, keyword, false},
        {{"comment.block", "entity.name.section"}, comment, false},
        {{"comment.line.double-slash"}, comment, false},  // 2
        {{"commentary"}, plain, false},                   // the first atom must be exactly "comment"
        {{"string.quoted.double"}, string, false},        // 3
        {{"keyword.control.flow"}, keyword, false},       // 4
        {{"keyword"}, keyword, false},
        {{"keyword.operator.arithmetic"}, keyword, true},
        {{"storage.modifier"}, keyword, false},  // 5
        {{"storage.type.function.arrow"}, keyword, true},
        {{"constant.numeric.integer"}, number, false},  // 6
        {{"constant.language.null"}, keyword, false},   // 7
        {{"constants.x"}, plain, false},
        {{"string.quoted", "punctuation.definition.string.begin"}, string, false},  // 8
        {{"punctuation.definition.tag"}, plain, false},
        {{"punctuation.separator.comma"}, punctuation, false},  // 9
        {{"markup.heading.1"}, keyword, false},                 // 10
        {{"markup.raw.inline"}, string, false},                 // 11
        {{"markup.bold"}, plain, false},
        {{"variable.function.call"}, function, false},  // 12
        {{"variable.other.readwrite"}, plain, false},
        {{"support.function.builtin"}, function, false},     // 13
        {{"support.class.component.vue"}, function, false},  // 14
        {{"support.type.property-name"}, type, false},       // 15
        {{"support.class.builtin"}, type, false},            // 16
        {{"support.variable"}, plain, false},
        {{"entity.name.function"}, function, false},     // 17
        {{"entity.name.tag.html"}, function, false},     // 18
        {{"entity.name.type.class"}, type, false},       // 19
        {{"entity.other.attribute-name"}, type, false},  // 20
        {{"entity.foo"}, plain, false},                  // 21
        {{"source.ts", "meta.block"}, plain, false},
        {{"string.quoted", "keyword.x"}, keyword, false},  // the innermost deciding scope wins
        {{"keyword.x", "meta.y", "source.z"}, keyword, false},
        {{}, plain, false},
    };
    for (const Case& c : cases) {
        // A new memo for each case, so the first answer is worked out and not left over from an
        // earlier stack.
        ScopeMemo memo;
        std::vector<ScopeId> stack;
        std::string what;
        for (const char* s : c.stack) {
            stack.push_back(intern_scope(s));
            what += std::string(s) + " ";
        }
        for (int twice = 0; twice < 2; ++twice) {  // the second answer comes from the memo
            const Classification got = classify_scope(memo, stack);
            EXPECT_EQ(got.token_class, c.expected) << what;
            EXPECT_EQ(got.operator_mark, c.mark) << what;
        }
    }
}

TEST(LineCutting, TokensFromScopes) {
    struct Case {
        const char* what;
        const char* path;
        const char* text;
        const char* expected;
    };
    // Spans join only when they have the same class and touch. In "export const" the words cover
    // bytes 0 to 6 and 7 to 12, and the plain space between keeps them apart; in "function*" the
    // star starts where the word ends, so they become one token.
    const Case cases[] = {
        {"a plus sign is punctuation, a word operator under keyword.operator stays keyword", "a.js",
         "a + b instanceof C\n", "+=punctuation instanceof=keyword C=type |\n"},
        {"an arrow under storage.type.function is punctuation, the word function stays keyword", "a.js",
         "const f = () => function () {};\n",
         "const=keyword f=function ==punctuation =>=punctuation function=keyword ;=punctuation |\n"},
        {"the opening and closing quotes join the string", "a.js", "x = 'abc';\n",
         "==punctuation 'abc'=string ;=punctuation |\n"},
        {"two keywords with a space between are two tokens", "a.ts", "export const a = 1;\n",
         "export=keyword const=keyword ==punctuation 1=number ;=punctuation |\n"},
        {"touching keyword spans are one token", "a.ts", "function* g() { yield* g(); }\n",
         "function*=keyword g=function yield*=keyword g=function ;=punctuation |\n"},
    };
    for (const Case& c : cases) {
        auto r = highlight(c.path, c.text, not_cancelled);
        ASSERT_TRUE(r);
        EXPECT_EQ(render(c.text, *r), c.expected) << c.what;
    }
}

TEST(LineCutting, OffsetsCountBytesAndStopBeforeTheTerminator) {
    // "é" takes two bytes in UTF-8, so "=" is at 2 to 3 and "1" at 3 to 4. On the second line "x =
    // 'a'" is 7 bytes long, and both carriage returns belong to the terminator.
    auto r = highlight("a.py", "é=1\r\nx = 'a'\r\r\n", not_cancelled);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->lines.size(), 2u);
    EXPECT_EQ(r->lines[0], (std::vector<HighlightToken>{{2, 3, TokenClass::punctuation}, {3, 4, TokenClass::number}}));
    ASSERT_FALSE(r->lines[1].empty());
    EXPECT_EQ(r->lines[1].back().end, 7u);  // the string ends before "\r\r\n"
    // The token lists are kept for as long as the result is, and must hold no spare capacity.
    for (const auto& line : r->lines) EXPECT_EQ(line.capacity(), line.size());
}

TEST(SyntaxSetLoad, WarmUpAndAFirstHighlightAtOnceLoadTheSetOnce) {
    // Either thread may get to the set first; the other must use that same load and not begin its
    // own. Both are joined before the count is read, so no load can still be under way.
    std::thread warm(warm_up);
    std::thread first([] { EXPECT_TRUE(highlight("a.ts", "let x = 1;\n", not_cancelled)); });
    warm.join();
    first.join();
    EXPECT_EQ(SyntaxSet::load_count(), 1);
}

}  // namespace
