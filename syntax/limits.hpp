// The size limits under which a text is coloured or outlined at all; they bound
// the cost of a highlight or a parse before it starts.
#pragma once

#include <cstddef>
#include <string_view>

namespace syntax {

inline constexpr std::size_t kMaxTextBytes = 2'097'152;
inline constexpr std::size_t kMaxLines = 50'000;
inline constexpr std::size_t kMaxLineBytes = 16'384;  // counting the "\n"

// A line is the text up to and including a "\n"; a last piece without one
// counts when it is not empty. One pass, stopping at the first broken limit.
inline bool within_limits(std::string_view text) {
    if (text.size() > kMaxTextBytes) return false;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t newline = text.find('\n', at);
        const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        if (next - at > kMaxLineBytes || ++lines > kMaxLines) return false;
        at = next;
    }
    return true;
}

}  // namespace syntax
