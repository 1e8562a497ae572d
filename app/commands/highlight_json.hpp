// highlight_file's answer as the page reads it, written straight into text:
// a file of thousands of lines has tens of thousands of tokens.
#pragma once

#include "app/commands/highlight_args.hpp"
#include "syntax/highlight/highlight.hpp"

#include <optional>
#include <string>
#include <vector>

namespace app::commands {

// {syntax, lines, complete}: every line of the record, those outside the
// ranges left empty.
std::string highlight_json(const syntax::highlight::HighlightResult& r,
                           const std::optional<std::vector<LineRange>>& ranges);

}  // namespace app::commands
