// The three quoted forms side by side: each keeps the bytes its readers
// (log files, messages on the page) have always seen.
#include "text/log_quote.hpp"

#include <gtest/gtest.h>

namespace {

// One input with its three expected outputs, so that a row shows where the forms differ.
struct Case {
    const char* name;
    std::string in;
    std::string field;    // quote_field
    std::string literal;  // quote_literal
    std::string value;    // append_log_value
};

TEST(LogQuote, FieldLiteralAndValue) {
    // The log value gets quotes when it's empty or holds a space, an equals sign, a double quote
    // or an ASCII control. A backslash alone doesn't call for them, so a\b stays bare, but inside
    // quotes it's doubled. NUL and escape stay raw within the quotes, where the other two forms
    // escape them. DEL and C1 controls are escaped by the literal form alone.
    const Case cases[] = {
        {"plain", "abc", R"("abc")", R"("abc")", "abc"},
        {"empty", "", R"("")", R"("")", R"("")"},
        {"space", "a b", R"("a b")", R"("a b")", R"("a b")"},
        {"equals sign", "a=b", R"("a=b")", R"("a=b")", R"("a=b")"},
        {"quote and backslash", "a\"b\\", R"("a\"b\\")", R"("a\"b\\")", R"("a\"b\\")"},
        {"plain backslash", "a\\b", R"("a\\b")", R"("a\\b")", R"(a\b)"},
        {"single quote", "it's", R"("it's")", R"("it's")", "it's"},
        {"line breaks and tab", "a\tb\r\n", R"("a\tb\r\n")", R"("a\tb\r\n")", R"("a\tb\r\n")"},
        {"NUL", std::string("a\0", 2), R"("a\u{0}")", R"("a\0")", std::string("\"a\0\"", 4)},
        {"escape", "\x1b[", R"("\u{1b}[")", R"("\u{1b}[")", "\"\x1b[\""},
        {"DEL", "a\x7f", "\"a\x7f\"", R"("a\u{7f}")", "\"a\x7f\""},
        {"C1 control", "a\xC2\x85", "\"a\xC2\x85\"", R"("a\u{85}")", "a\xC2\x85"},
        {"U+2028", "a\xE2\x80\xA8", "\"a\xE2\x80\xA8\"", "\"a\xE2\x80\xA8\"", "a\xE2\x80\xA8"},
        {"invalid bytes", "a\xff\x85", "\"a\xff\x85\"", "\"a\xff\x85\"", "a\xff\x85"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::quote_field(c.in), c.field) << c.name;
        EXPECT_EQ(text::quote_literal(c.in), c.literal) << c.name;
        // append_log_value adds to its argument, so each row starts with a fresh string.
        std::string value;
        text::append_log_value(value, c.in);
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST(LogQuote, LiteralInSingleQuotes) {
    // The delimiter decides which quote is escaped: here the single one is, and the double one in
    // the next line stays bare.
    EXPECT_EQ(text::quote_literal("'", '\''), R"('\'')");
    EXPECT_EQ(text::quote_literal("\"", '\''), R"('"')");
    EXPECT_EQ(text::quote_literal("\\", '\''), R"('\\')");
    // BEL has no short form in this notation, so it's written as its code point in hex.
    EXPECT_EQ(text::quote_literal("\a", '\''), R"('\u{7}')");
}

}  // namespace
