// Highlighting with a chosen search reuse. Runs reuse search results; the
// tests and the benchmark run the plain search beside it (kept out of
// highlight.hpp, which the whole application includes).
#pragma once

#include "syntax/highlight/highlight.hpp"
#include "syntax/highlight/tokenizer.hpp"

namespace syntax::highlight {

std::optional<HighlightResult> highlight(std::string_view path, std::string_view text, const std::atomic<bool>& cancel,
                                         const Clock& clock, SearchReuse reuse);
std::optional<HighlightResult> highlight_lines(std::string_view syntax, const RuleSet& rules, std::string_view text,
                                               const std::atomic<bool>& cancel, const Clock& clock, SearchReuse reuse);

}  // namespace syntax::highlight
