// Byte-to-text helpers shared by the engine.
#pragma once

#include <string>
#include <string_view>

namespace git_core {

// UTF-8 decoding with each maximal invalid subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Appends one code point as UTF-8.
void append_utf8(std::string& out, std::uint32_t cp);

// ASCII and Unicode white space at the ends removed.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);
// True when the text holds nothing but white space (or nothing).
bool is_blank(std::string_view s);

// Unicode lower-case mapping (simple mappings, code point by code point).
std::string to_lower_unicode(std::string_view s);

// `s` in double quotes for a log field: quotes, backslashes and line breaks
// escaped, any other control character as \u{hex}.
std::string quote_field(std::string_view s);

}  // namespace git_core
