// A command's output, or a file's text, as lines.
#pragma once

#include <string_view>
#include <vector>

namespace text {

// Calls `take` with each line of `text`, cut at "\n", one "\r" before it
// dropped; no empty line after a final "\n". `take` answers whether to go on.
// Nothing is kept between lines, so a text of many short lines costs nothing
// beyond itself.
template <typename Take>
void for_each_line(std::string_view text, Take&& take) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!take(line) || end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

// The lines of for_each_line, all of them. For output whose size the caller
// bounds: each line costs a view, more than a short line itself.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace text
