/*
 * Looks for control characters among decoded code points, not raw bytes.
 */
#include "text/char_class.hpp"

#include "text/utf8.hpp"

#include <algorithm>

namespace text {

bool has_control(std::string_view text) { return std::ranges::any_of(code_points(text), is_control); }

}  // namespace text
