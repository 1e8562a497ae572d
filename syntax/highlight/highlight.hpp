// Colours one file's text into token classes, line by line, within fixed size
// and time limits. Never fails: what it will not colour comes back without
// highlighting; a run that sees the cancel flag comes back as nothing.
#pragma once

#include "syntax/limits.hpp"

#include "syntax/highlight/classify.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace syntax::highlight {

struct HighlightToken {
    std::uint32_t start = 0;  // byte offsets within the line
    std::uint32_t end = 0;
    TokenClass token_class = TokenClass::plain;
    bool operator==(const HighlightToken&) const = default;
};

struct HighlightResult {
    std::optional<std::string> syntax;
    std::vector<std::vector<HighlightToken>> lines;  // each without spare capacity
    bool complete = true;
};

inline constexpr std::size_t kCheckpointLines = 500;
inline constexpr std::chrono::nanoseconds kTimeBudget = std::chrono::milliseconds(1500);

using Clock = std::function<std::chrono::steady_clock::time_point()>;

using syntax::within_limits;

// Nothing when the cancel flag was seen set at a checkpoint (before every
// 500th line). Safe to call from several threads at once.
std::optional<HighlightResult> highlight(std::string_view path, std::string_view text, const std::atomic<bool>& cancel);
// The same with the clock the time budget is read from.
std::optional<HighlightResult> highlight(std::string_view path, std::string_view text, const std::atomic<bool>& cancel,
                                         const Clock& clock);

class RuleSet;
// The line loop alone, with a rule set already chosen; `syntax` names it in the result.
std::optional<HighlightResult> highlight_lines(std::string_view syntax, const RuleSet& rules, std::string_view text,
                                               const std::atomic<bool>& cancel, const Clock& clock);

}  // namespace syntax::highlight
