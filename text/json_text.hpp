// A small streaming JSON writer: tokens appended to a string, compact; strings
// escaped by append_json_string.
#pragma once

#include "text/json_string.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text::json_text {

inline void string(std::string& out, std::string_view text) { append_json_string(out, text); }
inline void null(std::string& out) { out += "null"; }
void optional_string(std::string& out, const std::optional<std::string>& text);
void key(std::string& out, std::string_view name);  // "name":
void boolean(std::string& out, bool v);
void unsigned_number(std::string& out, std::uint64_t v);
void signed_number(std::string& out, std::int64_t v);
template <class T>
void optional_number(std::string& out, const std::optional<T>& v) {
    if (v) unsigned_number(out, *v);
    else null(out);
}
// What `write(out, value)` writes of the value, or null.
template <class T, class Write>
void optional(std::string& out, const std::optional<T>& v, Write&& write) {
    if (v) write(out, *v);
    else null(out);
}

}  // namespace text::json_text
