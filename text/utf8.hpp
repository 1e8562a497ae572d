// UTF-8 decoding, validation and lossy conversion. Invalid input is judged
// the way Unicode recommends: each maximal invalid subsequence is one error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// U+FFFD REPLACEMENT CHARACTER as UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Decoded {
    char32_t code_point = 0;  // meaningful only when valid
    std::size_t length = 1;   // the sequence, or its maximal invalid prefix (at least 1 byte)
    bool valid = false;
};

// The sequence starting at byte `at` (< bytes.size()). Overlong forms,
// surrogates and values past U+10FFFF are invalid. Inline: diff tokenising
// and lossy conversion of every diff line go through it.
inline Decoded decode_utf8(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= bytes.size()) return {0, k, false};
        const unsigned char b = byte(at + k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {0, k, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, length, true};
}

// True for a byte that continues a sequence (10xxxxxx) rather than starting one.
inline bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

bool is_valid_utf8(std::string_view bytes);

// Each maximal invalid subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Appends one code point as UTF-8 (written as given, surrogates included).
void append_utf8(std::string& out, char32_t cp);

// The code points of the text; each byte of an invalid sequence stands for
// itself (U+0080..U+00FF), so nothing is skipped and checks see every byte.
std::u32string code_points(std::string_view bytes);

// Characters as the page counts them in valid text: every byte that does not
// continue a sequence starts one.
std::size_t char_count(std::string_view bytes);

}  // namespace text
