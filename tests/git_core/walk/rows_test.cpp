/*
 * Checks the text side of a walk's rows: how a raw commit message is split into subject and body,
 * and which commits a filter lets through. Both tests are tables whose label is printed on
 * failure. The filter cases compile the filter first and then match it against the facts of one
 * made-up commit, so each row states only what differs.
 */
#include "git_core/walk/filter.hpp"
#include "git_core/walk/rows.hpp"

#include <gtest/gtest.h>

using namespace git_core;

namespace {

TEST(WalkRows, SplitMessage) {
    struct Case {
        const char* label;
        std::string raw, subject, body;
    };
    // Only line feeds are cut from the end of a body: "Body\r\n" keeps its carriage return, while
    // the "\r" line before it still counts as the blank gap and the subject loses its own. An
    // invalid byte becomes U+FFFD, the three bytes EF BF BD.
    std::vector<Case> cases = {
        {"subject, gap, body", "Subject\n\nBody line\n", "Subject", "Body line"},
        {"leading blanks, joined subject, gaps kept in body", "\n\n  first  \nsecond\n\n\nx\n\ny\n\n", "  first second",
         "x\n\ny"},
        {"carriage returns", "Subject\r\n\r\nBody\r\n", "Subject", "Body\r"},
        {"one line without line feed", "only   ", "only", ""},
        {"subject paragraph to the end", "a\nb\n", "a b", ""},
        {"empty", "", "", ""},
        {"blank", " \n\t\n", "", ""},
        {"invalid bytes", "bad \xff name", "bad \xEF\xBF\xBD name", ""},
    };
    for (const auto& c : cases) {
        auto m = walk::split_message(c.raw);
        EXPECT_EQ(m.subject, c.subject) << c.label;
        EXPECT_EQ(m.body, c.body) << c.label;
    }
}

filter::CommitFacts facts(std::string_view message, std::string_view name = "Jane Doe",
                          std::string_view email = "jane@example.com", std::int64_t time = 100) {
    // Static, so it outlives the call whether the facts copy the hash or only point at it.
    static const std::string hash = "abcdef0123456789abcdef0123456789abcdef01";
    return {time, name, email, message, hash};
}

TEST(WalkFilter, Matching) {
    struct Case {
        const char* label;
        filter::WalkFilter filter;
        filter::CommitFacts commit;
        bool expected;
    };
    // The default time of 100 is the edge for the since and until rows: both bounds include it, so
    // 99 as until and 101 as since fail. The 41-character text is the whole 40-character hash plus
    // one letter, longer than what it would have to be a prefix of.
    std::vector<Case> cases = {
        {"no condition", {}, facts("x"), true},
        {"text in another case", {.text = "FIX"}, facts("a fix here"), true},
        {"text in the author name only", {.text = "doe"}, facts("nothing"), true},
        {"text in the e-mail only", {.text = "example"}, facts("nothing"), true},
        {"text missing", {.text = "zzz"}, facts("nothing"), false},
        {"hash prefix in capitals", {.text = "ABCDEF01"}, facts("nothing"), true},
        {"41 characters never match as a hash",
         {.text = "abcdef0123456789abcdef0123456789abcdef01a"},
         facts("n"),
         false},
        {"non-ASCII capitals", {.text = "ÄPFEL"}, facts("grüne äpfel"), true},
        {"author in name", {.author = " jane "}, facts("m"), true},
        {"author in e-mail", {.author = "example.com"}, facts("m"), true},
        {"author with bracket uses the bracketed form", {.author = "Doe <jane@"}, facts("m"), true},
        {"author with bracket but another address", {.author = "Doe <john@"}, facts("m"), false},
        {"author absent", {.author = "john"}, facts("m"), false},
        {"since equal passes", {.since = 100}, facts("m"), true},
        {"until equal passes", {.until = 100}, facts("m"), true},
        {"one second after until fails", {.until = 99}, facts("m"), false},
        {"before since fails", {.since = 101}, facts("m"), false},
        {"blank text is no condition", {.text = "   "}, facts("m"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(filter::matches(filter::compile(c.filter), c.commit), c.expected) << c.label;
    EXPECT_FALSE(filter::is_active(filter::WalkFilter{.text = " ", .author = "\t"}));
    // A time bound counts by being set, not by its value, so zero is still a condition.
    EXPECT_TRUE(filter::is_active(filter::WalkFilter{.until = 0}));
}

}  // namespace
