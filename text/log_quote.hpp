// Quoted forms of text for log lines and messages. Three forms live on,
// each kept byte for byte where it is read: log fields, message literals
// and the values of a log line.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace text {

// `s` in double quotes for a log field: quotes, backslashes and line breaks
// escaped, any other byte below 0x20 as \u{hex}; everything else as it is.
std::string quote_field(std::string_view s);

// `s` as a literal in a message, between `quote` characters: that quote,
// backslashes, \0, \t, \r and \n escaped, every other control character
// (C0, DEL, C1) as \u{hex}; invalid UTF-8 is written as it is.
std::string quote_literal(std::string_view s, char quote = '"');

// Appends a log line's value: as it is when it is a plain token; otherwise
// (empty, or holding a space, a control below 0x20, DEL, '"' or '=') in double
// quotes with quotes, backslashes and line breaks escaped.
void append_log_value(std::string& out, std::string_view v);

// The same value written into `out` without allocating (a fatal-signal
// handler writes its event so); answers the bytes written, cut at its size.
std::size_t write_log_value(std::span<char> out, std::string_view v) noexcept;

}  // namespace text
