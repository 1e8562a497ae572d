/*
 * Decodes, checks and reshapes UTF-8 text that may contain invalid bytes. Nearly everything rests
 * on sequence_at, which classifies the bytes at one position and tells the caller how far to move
 * on, so the loops advance on bad input as well. Conversions turn an invalid stretch into U+FFFD,
 * while the trimming functions stop at it and return views into the caller's text. append_utf8 is
 * the inverse step, and quote_field works on plain bytes without decoding.
 */
#include "git_core/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <charconv>
#include <cstdint>
#include <optional>

namespace git_core {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `i`, or the length of its maximal
// valid prefix negated (at least -1) when it is invalid.
int sequence_at(std::string_view s, std::size_t i, std::uint32_t& cp) {
    // Requires i to be inside s. The code point is complete only when the result is positive. E2
    // 82 AC yields 0x02, then 0x82, then 0x20AC, and returns 3; a text ending after E2 82 returns
    // -2.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    int len;
    // Bounds for the second byte only. They are narrowed for four lead bytes: E0 and F0 would
    // otherwise admit overlong forms, ED the surrogates, and F4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5
        // upward cannot begin a sequence.
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        // k bytes were good so far, so the caller skips exactly those and looks at the offending
        // byte afresh.
        if (i + k >= s.size()) return -k;
        unsigned char b = byte(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) return -k;
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

bool is_unicode_space(std::uint32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // The fixed-width spaces. U+200B, the zero width space, lies just outside and is not
            // trimmed.
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// The code point ending at `end` (exclusive) when it is valid UTF-8.
std::optional<std::pair<std::uint32_t, std::size_t>> last_code_point(std::string_view s, std::size_t end) {
    std::size_t start = end;
    // A sequence has at most four bytes, so the search back for its first byte stops there. Needs
    // end above zero.
    while (start > 0 && end - start < 4) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    }
    std::uint32_t cp;
    int len = sequence_at(s, start, cp);
    // The decoded sequence must finish exactly at end. For "a" followed by a stray 80, the search
    // lands on "a", whose length 1 falls short, so nothing is returned.
    if (len > 0 && start + static_cast<std::size_t>(len) == end) return std::make_pair(cp, start);
    return std::nullopt;
}
}  // namespace

// Expects a valid code point; it does no checking. 0x20AC takes the three-byte branch and gives E2
// 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint32_t cp;
        int len = sequence_at(bytes, i, cp);
        if (len > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(len)));
            i += static_cast<std::size_t>(len);
        } else {
            // One mark per invalid prefix, not per byte: a cut-off E2 82 becomes a single U+FFFD,
            // while E0 80 becomes two, since 80 may not follow E0. The output can outgrow the
            // reserved size.
            out += kReplacement;
            i += static_cast<std::size_t>(-len);
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint32_t cp;
        int len = sequence_at(bytes, i, cp);
        if (len < 0) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

// Walks back one code point at a time, because a space such as U+3000 is three bytes long. Invalid
// bytes end the trimming and are kept. The result points into s and must not outlive its storage.
std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        auto last = last_code_point(s, end);
        if (!last || !is_unicode_space(last->first)) break;
        end = last->second;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::uint32_t cp;
        int len = sequence_at(s, i, cp);
        if (len < 0 || !is_unicode_space(cp)) break;
        i += static_cast<std::size_t>(len);
    }
    return trim_end(s.substr(i));
}

// Empty text is blank; text holding invalid bytes is not.
bool is_blank(std::string_view s) { return trim(s).empty(); }

std::string to_lower_unicode(std::string_view s) {
    // Created once and kept for the life of the process. If the system lacks this locale the
    // handle is null, and letters outside ASCII pass through unchanged.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::uint32_t cp;
        int len = sequence_at(s, i, cp);
        if (len < 0) {
            out += kReplacement;
            i += static_cast<std::size_t>(-len);
            continue;
        }
        std::uint32_t lower = cp;
        if (cp < 0x80) {
            if (cp >= 'A' && cp <= 'Z') lower = cp + 32;
        } else if (utf8) {
            // Maps one code point to one code point, though the lowered form may take a different
            // number of bytes.
            lower = static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
        }
        append_utf8(out, lower);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

// Puts a value on one line between double quotes. Bytes from 0x80 upward pass through untouched,
// so UTF-8 stays readable.
std::string quote_field(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char hex[4];
                    auto end = std::to_chars(hex, hex + sizeof hex, static_cast<int>(c), 16).ptr;
                    out += "\\u{";
                    out.append(hex, end);
                    out += '}';
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace git_core
