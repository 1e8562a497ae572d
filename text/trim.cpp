/*
 * Trims by whole code points from either end without copying, so the results are views into the
 * caller's text.
 */
#include "text/trim.hpp"

#include "text/char_class.hpp"
#include "text/utf8.hpp"

#include <optional>
#include <utility>

namespace text {

namespace {

// The code point ending at `end` (exclusive) and where it starts, when it is valid UTF-8.
std::optional<std::pair<char32_t, std::size_t>> last_code_point(std::string_view s, std::size_t end) {
    std::size_t start = end;
    // Steps back over continuation bytes to a possible lead byte, at most four bytes, the longest
    // sequence.
    while (start > 0 && end - start < 4) {
        --start;
        if (!is_continuation(s[start])) break;
    }
    const Decoded d = decode_utf8(s, start);
    // The sequence must finish exactly at end: for the bytes 20 80 the walk stops at the space,
    // whose length of 1 falls short of 2, so the stray 80 ends the trimming.
    if (d.valid && start + d.length == end) return std::make_pair(d.code_point, start);
    return std::nullopt;
}

}  // namespace

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        auto last = last_code_point(s, end);
        if (!last || !is_white_space(last->first)) break;
        end = last->second;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const Decoded d = decode_utf8(s, i);
        if (!d.valid || !is_white_space(d.code_point)) break;
        i += d.length;
    }
    return trim_end(s.substr(i));
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

}  // namespace text
