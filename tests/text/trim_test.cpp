// Trimming, blankness, classes and lower-casing over Unicode, not only ASCII.
#include "text/char_class.hpp"
#include "text/lower.hpp"
#include "text/trim.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(text::trim(" \t x y \n"), "x y");
    EXPECT_EQ(text::trim("\xC2\xA0x\xE3\x80\x80"), "x");
    // Just the end is trimmed: the space and U+2029 go, the leading U+2028 stays.
    EXPECT_EQ(text::trim_end("\xE2\x80\xA8 x \xE2\x80\xA9"), "\xE2\x80\xA8 x");
    // The invalid byte is kept as content, while the space after it is still removed.
    EXPECT_EQ(text::trim("\xff "), "\xff");  // stops at invalid bytes
    EXPECT_EQ(text::trim(" \x80"), "\x80");
    EXPECT_TRUE(text::is_blank(" \r\n"));
    EXPECT_TRUE(text::is_blank(""));
    EXPECT_FALSE(text::is_blank("\xC2\xA0."));
}

TEST(Trim, ControlsAndTheirCheck) {
    for (char32_t c : {0x00, 0x1F, 0x7F, 0x80, 0x9F}) EXPECT_TRUE(text::is_control(c)) << std::uint32_t(c);
    for (char32_t c : {0x20, 0x7E, 0xA0, 0x2028}) EXPECT_FALSE(text::is_control(c)) << std::uint32_t(c);
    // The literal is split because "b" is a hex digit and would otherwise become part of the \x85
    // escape.
    EXPECT_TRUE(
        text::has_control("a\xC2\x85"
                          "b"));
    EXPECT_TRUE(text::has_control("a\x7F"));
    // U+2028 contains the byte 0x80, which as a code point would be a control, so the check has to
    // look at decoded characters.
    EXPECT_FALSE(text::has_control("caf\xC3\xA9 \xE2\x80\xA8"));
}

TEST(Lower, SimpleMappingsAndReplacements) {
    EXPECT_EQ(text::to_lower_unicode("Fix \xC3\x84\xC3\x96"), "fix \xC3\xA4\xC3\xB6");
    // The invalid byte comes out as U+FFFD, so the result can be longer than the input.
    EXPECT_EQ(text::to_lower_unicode("A\xff"
                                     "B"),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
