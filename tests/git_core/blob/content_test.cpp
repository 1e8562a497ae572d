/*
 * Checks the in-memory half of blob reading on fixed inputs: raw bytes classed as text or binary,
 * base64 encoding, and the key built from a path and its text. An expected result lists the size
 * in raw bytes, the binary flag, the text and the base64 form, and in these cases exactly one of
 * the last two is set. No test here touches a repository or the disk.
 */
#include "git_core/blob/content.hpp"
#include "git_core/blob/read_text.hpp"

#include <gtest/gtest.h>

using namespace git_core;
using blob::BlobContent;

namespace {

std::string with_nul_at(std::size_t at, std::size_t size) {
    std::string s(size, 'a');
    s[at] = '\0';
    return s;
}

// The scan for a NUL covers indices 0 to 7999, so a NUL at 7999 makes the 8001 bytes binary while
// one at 8000 stays in the text. The size counts raw bytes even when replacement lengthens the
// text: FF FE 41 has size 3 but gives seven bytes of text.
TEST(BlobContent, BinaryWindowAndText) {
    const std::string nul_at_8000 = with_nul_at(8000, 8001);
    struct Case {
        std::string name;
        std::string raw;
        BlobContent want;
    } cases[] = {
        {"empty", "", {0, false, "", std::nullopt}},
        {"NUL at 7999", with_nul_at(7999, 8001), {8001, true, std::nullopt, blob::base64(with_nul_at(7999, 8001))}},
        {"first NUL at 8000 stays in the text", nul_at_8000, {8001, false, nul_at_8000, std::nullopt}},
        {"short content is scanned whole", std::string("ab\0", 3), {3, true, std::nullopt, "YWIA"}},
        {"each maximal invalid sequence is one U+FFFD",
         "\xFF\xFE"
         "A",
         {3, false,
          "\xEF\xBF\xBD\xEF\xBF\xBD"
          "A",
          std::nullopt}},
        {"a truncated sequence", "x\xE2\x82", {3, false, "x\xEF\xBF\xBD", std::nullopt}},
        {"valid UTF-8 unchanged", "h\xC3\xA9\n", {4, false, "h\xC3\xA9\n", std::nullopt}},
        {"00 01 02", std::string("\0\1\2", 3), {3, true, std::nullopt, "AAEC"}},
        {"00", std::string("\0", 1), {1, true, std::nullopt, "AA=="}},
        {"00 FF", std::string("\0\xFF", 2), {2, true, std::nullopt, "AP8="}},
    };
    for (const auto& c : cases) EXPECT_EQ(blob::content(c.raw), c.want) << c.name;
}

TEST(BlobContent, Base64MatchesTheStandardVectors) {
    // RFC 4648, section 10, and the "+" and "/" of the alphabet.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& [raw, want] : cases) EXPECT_EQ(blob::base64(raw), want) << raw;
}

TEST(ContentKey, KnownAnswerAndWhatItDependsOn) {
    EXPECT_EQ(blob::content_key("a.txt", "abc"), "a.txt:ef09e0f4895a251d");
    EXPECT_NE(blob::content_key("b.txt", "abc"), blob::content_key("a.txt", "abc"));
    EXPECT_NE(blob::content_key("a.txt", "abd"), blob::content_key("a.txt", "abc"));
    // Zero-filled to 16 digits, the path kept as passed.
    for (std::string text : {"", "x", "0123456789abcdef0123"}) {
        std::string key = blob::content_key("src\\m:n.rs", text);
        ASSERT_EQ(key.size(), std::string("src\\m:n.rs:").size() + 16) << key;
        EXPECT_EQ(key.rfind("src\\m:n.rs:", 0), 0u);
        // The prefix is 11 bytes long, so the search starts at the first hex digit. The path holds
        // a colon of its own, so the first colon does not mark where the digits begin.
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef", 11), std::string::npos) << key;
    }
}

}  // namespace
