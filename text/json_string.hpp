// JSON string escaping for text written without a DOM.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Appends `text` as a JSON string: the quote, the backslash and the controls
// below U+0020 escaped (\b \t \n \f \r, the rest as \u00XX); every other byte,
// U+2028/U+2029 and invalid UTF-8 included, is written as it is.
void append_json_string(std::string& out, std::string_view text);

}  // namespace text
