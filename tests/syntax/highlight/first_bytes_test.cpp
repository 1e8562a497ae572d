// The first bytes read from a pattern's text. Too few would drop a match
// (the reuse test on real files catches that end to end); these cases show
// each construct the reading takes apart, and that what it does not know, or
// what can match empty, may start anywhere.
#include "syntax/highlight/first_bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using syntax::highlight::first_bytes;

// The ASCII bytes allowed, in order, and "+" when every byte from 0x80 is too; "any" when unknown.
std::string allowed(const char* pattern) {
    const auto first = first_bytes(pattern);
    if (first.any) return "any";
    std::string out;
    for (int b = 0; b < 0x80; ++b)
        if (first.bytes[static_cast<std::size_t>(b)])
            out += b >= 0x20 ? std::string(1, static_cast<char>(b)) : "^" + std::to_string(b);
    bool high = true;
    for (int b = 0x80; b < 0x100; ++b) high = high && first.bytes[static_cast<std::size_t>(b)];
    return high ? out + "+" : out;
}

TEST(FirstBytes, WhatAPatternCanStartWith) {
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"abc|d", "ad"},
        {"\\(|\\.", "(."},
        {"[a-c_]x", "_abc"},
        {"x?y*z", "xyz"},
        {"(?:a|b?)c", "abc"},
        {"a{0,2}b", "ab"},
        {"a{2}b", "a"},
        {"a{,2}b", "ab"},
        {"\\bif\\b", "i"},
        {"(?<![$_[:alnum:]])(?:(?<=\\.\\.\\.)|(?<!\\.))(const|let)", "cl"},
        {"\\s*(/)", "^9^10^11^12^13 /+"},
        {"[[:digit:]]", "0123456789+"},
        {"\\h", "0123456789ABCDEFabcdef"},
        {"\\p{upper}x", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+"},
        {"(?=\\[)", "["},                      // a look-ahead alone matches empty, but only before a "["
        {"(?=[ab])\\w+", "ab"},                // a leading look-ahead bounds what follows
        {"\\s*(?=\\{)", "^9^10^11^12^13 {+"},  // after what may be empty, it adds its own bytes
        {"(?=a)?b", "b"},                      // an optional look-ahead bounds nothing
        {"\\Gx", "x"},
        {"\\s*", "any"},  // can match empty
        {"a|", "any"},
        {"(?i)a", "any"},
        {"(\\w)\\1", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz+"},
        {"\\1a", "any"},
        {"\\k<n>", "any"},
        {"[[a-z]&&[^x]]", "any"},
        {"\\x41", "any"},
        {"(?<=:)\\s*", "any"},
        {"(unclosed", "any"},
    };
    for (const auto& c : cases) EXPECT_EQ(allowed(c.pattern), c.expected) << c.pattern;
    // A multibyte character starts with its first byte.
    const auto accented = first_bytes("é");
    EXPECT_FALSE(accented.any);
    EXPECT_EQ(accented.bytes.count(), 1u);
    EXPECT_TRUE(accented.allows(0xc3));
    // A negated class: every ASCII byte but its members, and any multibyte character.
    const auto negated = first_bytes("[^a-z\\s]");
    ASSERT_FALSE(negated.any);
    for (char b : {'a', 'q', 'z', ' ', '\t'}) EXPECT_FALSE(negated.allows(static_cast<unsigned char>(b))) << b;
    for (int b : {int{'A'}, int{'0'}, int{'#'}, 0xc3}) EXPECT_TRUE(negated.allows(static_cast<unsigned char>(b))) << b;
}

}  // namespace
