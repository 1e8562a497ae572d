// The size limits under which a text is outlined at all; they bound the cost
// of a parse before it starts.
#pragma once

#include <cstddef>
#include <string_view>

namespace syntax::outline {

inline constexpr std::size_t kMaxTextBytes = 2'097'152;
inline constexpr std::size_t kMaxLines = 50'000;
inline constexpr std::size_t kMaxLineBytes = 16'384;  // counting the "\n"

// A line is the text up to and including a "\n"; a last piece without one
// counts when it is not empty. One pass, stopping at the first broken limit.
bool within_limits(std::string_view text);

}  // namespace syntax::outline
