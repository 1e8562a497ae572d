// JSON strings as the streaming writers emit them: only the escapes JSON
// requires, everything else as its bytes.
#include "text/json_string.hpp"
#include "text/json_text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(JsonString, Escapes) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "abc", R"("abc")"},
        {"empty", "", R"("")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"other controls", std::string("\0\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
        {"DEL as it is", "\x7f", "\"\x7f\""},
        {"U+2028 and U+2029 as they are", "\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
        {"non-ASCII as it is", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"invalid bytes as they are", "\xff", "\"\xff\""},
        {"slash as it is", "a/b", R"("a/b")"},
    };
    for (const auto& c : cases) {
        // The bracket shows that the function appends to what is there instead of overwriting it.
        std::string out = "[";
        text::append_json_string(out, c.in);
        EXPECT_EQ(out, "[" + c.out) << c.name;
    }
}

TEST(JsonString, WriterTokens) {
    namespace jt = text::json_text;
    // key() writes the quoted name and its colon, and escapes names like values. Commas and braces
    // are left to the caller, so forgetting one gives broken JSON.
    std::string out = "{";
    jt::key(out, "a\"");
    jt::string(out, "x\n");
    out += ',';
    jt::key(out, "n");
    jt::optional_string(out, std::nullopt);
    out += ',';
    jt::key(out, "b");
    jt::boolean(out, false);
    out += ',';
    jt::key(out, "u");
    // The largest 64-bit unsigned value must come out digit for digit, without a detour through a
    // signed or floating type.
    jt::unsigned_number(out, 18446744073709551615u);
    out += ',';
    jt::key(out, "o");
    jt::optional_number(out, std::optional<std::uint32_t>());
    out += '}';
    EXPECT_EQ(out, R"({"a\"":"x\n","n":null,"b":false,"u":18446744073709551615,"o":null})");
}

}  // namespace
