/*
 * Collects the lines as views into the caller's text, which must outlive them.
 */
#include "text/lines.hpp"

namespace text {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for_each_line(text, [&](std::string_view line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

}  // namespace text
