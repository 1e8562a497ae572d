/*
 * Appends single JSON tokens to the caller's string; commas and brackets are left to the caller.
 */
#include "text/json_text.hpp"

#include <charconv>

namespace text::json_text {

void optional_string(std::string& out, const std::optional<std::string>& text) {
    if (text) string(out, *text);
    else null(out);
}

void key(std::string& out, std::string_view name) {
    string(out, name);
    out += ':';
}

void boolean(std::string& out, bool v) { out += v ? "true" : "false"; }

void unsigned_number(std::string& out, std::uint64_t v) {
    // The longest value, 2^64 - 1, has 20 digits, so to_chars always fits and ec needs no check.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void signed_number(std::string& out, std::int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

}  // namespace text::json_text
