// White space (ASCII and Unicode) at the ends of a text.
#pragma once

#include <string_view>

namespace text {

// The text without white space at both ends; trimming stops at invalid UTF-8.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);
// True when the text holds nothing but white space (or nothing).
bool is_blank(std::string_view s);

}  // namespace text
