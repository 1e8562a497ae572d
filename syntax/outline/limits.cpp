/*
 * Checks a text's total size, then walks its lines, checking each length and the running count.
 */
#include "syntax/outline/limits.hpp"

namespace syntax::outline {

bool within_limits(std::string_view text) {
    if (text.size() > kMaxTextBytes) return false;
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto newline = text.find('\n', start);
        const auto end = newline == std::string_view::npos ? text.size() : newline + 1;
        // A line of 16,384 bytes with its newline passes; one of 16,385 fails.
        if (end - start > kMaxLineBytes || ++lines > kMaxLines) return false;
        start = end;
    }
    return true;
}

}  // namespace syntax::outline
