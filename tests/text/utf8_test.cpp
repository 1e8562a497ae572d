// Decoding, validation and lossy conversion judged per maximal invalid
// subsequence, the way every reader of repository bytes relies on.
#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace {

// The text with each '?' standing for one U+FFFD.
std::string replaced(std::string_view pattern) {
    std::string out;
    // A literal "?" can't be expressed in a pattern, so the inputs below must not contain one.
    for (char c : pattern) out += c == '?' ? std::string_view("\xEF\xBF\xBD") : std::string_view(&c, 1);
    return out;
}

struct LossyCase {
    const char* name;
    std::string in;
    std::string lossy;  // '?' for U+FFFD
};

TEST(Utf8, LossyConversionAndValidity) {
    // A cut sequence that could still have become valid is replaced as a whole: E2 82 gives one
    // U+FFFD. Where the second byte already rules the sequence out, the lead stands alone and the
    // bytes after it are stray: E0 80 AF gives three, because E0 must be followed by A0 to BF.
    const LossyCase cases[] = {
        {"empty", "", ""},
        {"ASCII", "ok", "ok"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"edges of the range", "\x7F\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\x7F\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
        {"stray bytes",
         "a\xff\xfe"
         "b",
         "a??b"},
        {"a lone continuation", "\x80", "?"},
        {"a cut sequence is one replacement", "\xE2\x82", "?"},
        {"a cut four-byte sequence", "x\xF0\x9F\x98", "x?"},
        {"a cut sequence before ASCII", "\xE2\x82z", "?z"},
        {"overlong two bytes", "\xC0\x80", "??"},
        {"overlong three bytes", "\xE0\x80\xAF", "???"},
        {"overlong four bytes", "\xF0\x80\x80\xAF", "????"},
        {"a surrogate", "\xED\xA0\x80", "???"},
        {"a low surrogate", "\xED\xBF\xBF", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"a lead past F4", "\xF5\x80", "??"},
        {"a bad second continuation", "\xE2\x82\x41", "?A"},
    };
    for (const auto& c : cases) {
        const std::string lossy = replaced(c.lossy);
        EXPECT_EQ(text::lossy_utf8(c.in), lossy) << c.name;
        // Text counts as valid exactly when the lossy conversion leaves it unchanged, so the table
        // needs no column for validity.
        EXPECT_EQ(text::is_valid_utf8(c.in), c.in == lossy) << c.name;
    }
}

TEST(Utf8, DecodeTakesTheSequenceOrItsMaximalInvalidPrefix) {
    struct Case {
        std::string_view in;
        char32_t code_point;
        std::size_t length;
        bool valid;
    };
    // For invalid input the length says how far a reader may skip: 3 for the cut F0 9F 98, but 1
    // for E0 80, whose second byte must be looked at again.
    const Case cases[] = {
        {"A", U'A', 1, true},
        {"\xC3\xA9", U'\u00E9', 2, true},
        {"\xE2\x80\xA8", U'\u2028', 3, true},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
        {"\xF0\x9F\x98", 0, 3, false},
        {"\xE0\x80", 0, 1, false},
        {"\xC1\xBF", 0, 1, false},
        {"\xFF", 0, 1, false},
    };
    for (const auto& c : cases) {
        const text::Decoded d = text::decode_utf8(c.in, 0);
        EXPECT_EQ(d.valid, c.valid) << c.in;
        EXPECT_EQ(d.length, c.length) << c.in;
        // The 0 in the invalid rows is a filler; the code point is compared for valid sequences
        // alone.
        if (c.valid) {
            EXPECT_EQ(d.code_point, c.code_point) << c.in;
        }
    }
}

TEST(Utf8, CodePointsKeepEveryInvalidByte) {
    EXPECT_EQ(text::code_points("a\xC3\xA9\xF0\x9F\x98\x80"), U"a\u00E9\U0001F600");
    // An invalid byte becomes a code point of the same value, so byte 0x85 can't be told from a
    // real U+0085 afterwards.
    EXPECT_EQ(text::code_points("\x85"
                                "b\xC0\x80"),
              (std::u32string{0x85, U'b', 0xC0, 0x80}));
    // A cut sequence gives one element per byte here, where lossy_utf8 gives a single replacement.
    EXPECT_EQ(text::code_points("\xE2\x82"), (std::u32string{0xE2, 0x82}));
}

TEST(Utf8, CharCountAndEncoding) {
    EXPECT_EQ(text::char_count(""), 0u);
    // Sequences of one, two, three and four bytes: 10 bytes, 4 characters.
    EXPECT_EQ(text::char_count("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
    std::string out;
    for (char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}) text::append_utf8(out, c);
    EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_TRUE(text::is_continuation('\x80'));
    // C3 is the lead of a two-byte sequence; continuation bytes run from 80 to BF.
    EXPECT_FALSE(text::is_continuation('\xC3'));
    EXPECT_FALSE(text::is_continuation('a'));
}

}  // namespace
