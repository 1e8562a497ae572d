// highlight_file's answer as the page reads it, written straight into text:
// a file of thousands of lines has tens of thousands of tokens.
#pragma once

#include "syntax/highlight/highlight.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app::commands {

struct LineRange {
    std::uint32_t start = 0;  // lines counted from 1, both inclusive
    std::uint32_t end = 0;
};

// {syntax, lines, complete}: every line of the record, those outside the
// ranges left empty.
std::string highlight_json(const syntax::highlight::HighlightResult& r,
                           const std::optional<std::vector<LineRange>>& ranges);

}  // namespace app::commands
