// A result written as text: per line, each token's text and class.
#pragma once

#include "syntax/highlight/highlight.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace highlight_test {

inline std::string render(std::string_view text, const syntax::highlight::HighlightResult& r) {
    std::string out;
    std::size_t at = 0;
    for (const auto& line : r.lines) {
        const std::size_t nl = text.find('\n', at);
        const std::string_view l = text.substr(at, nl - at);
        for (const auto& t : line)
            out += fmt::format("{}={} ", l.substr(t.start, t.end - t.start), token_class_name(t.token_class));
        out += "|\n";
        at = nl + 1;
    }
    return out;
}

}  // namespace highlight_test
