/*
 * Checks, converts and counts UTF-8 text. The validating and converting loops step with
 * decode_utf8, whose length is at least 1 even for invalid input, so they advance on every turn.
 * They differ on an invalid sequence: is_valid_utf8 stops, lossy_utf8 writes one replacement and
 * code_points keeps the bytes.
 */
#include "text/utf8.hpp"

namespace text {

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode_utf8(bytes, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode_utf8(bytes, i);
        if (d.valid) out.append(bytes.substr(i, d.length));
        else out += kReplacement;
        // Skips a whole invalid prefix at once: E2 82 41 gives one U+FFFD, then A.
        i += d.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // The lead byte takes the top bits and each later byte six more: U+20AC becomes E2 82 AC.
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

std::u32string code_points(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode_utf8(bytes, i);
        if (d.valid) {
            out.push_back(d.code_point);
            i += d.length;
        } else {
            // Advances one byte, not d.length, so that each invalid byte gets its own entry.
            out.push_back(static_cast<unsigned char>(bytes[i]));
            ++i;
        }
    }
    return out;
}

std::size_t char_count(std::string_view bytes) {
    std::size_t n = 0;
    for (char c : bytes) n += !is_continuation(c);
    return n;
}

}  // namespace text
