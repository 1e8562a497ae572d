// Lower-casing for case-insensitive matching.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Unicode lower-case mapping (simple mappings, code point by code point);
// invalid sequences become U+FFFD.
std::string to_lower_unicode(std::string_view s);

}  // namespace text
