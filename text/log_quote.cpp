#include "text/log_quote.hpp"

#include "text/char_class.hpp"
#include "text/utf8.hpp"

#include <charconv>
#include <cstdint>

namespace text {

namespace {

// Which characters beyond the named escapes come out as \u{hex}.
enum class Controls {
    kept,      // none
    c0_bytes,  // bytes below 0x20, NUL included
    unicode,   // C0, DEL and C1 code points; NUL as \0
};

struct Style {
    char quote;
    Controls controls;
};

void append_hex_escape(std::string& out, char32_t c) {
    char hex[8];
    auto end = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(c), 16).ptr;
    out += "\\u{";
    out.append(hex, end);
    out += '}';
}

// The escape of an ASCII character, or nothing when it has none.
std::string_view named_escape(char c, const Style& style) noexcept {
    switch (c) {
        case '\\': return "\\\\";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        case '\0': return style.controls == Controls::unicode ? "\\0" : "";
        case '"': return style.quote == '"' ? "\\\"" : "";
        case '\'': return style.quote == '\'' ? "\\'" : "";
        default: return "";
    }
}

void append_quoted(std::string& out, std::string_view s, const Style& style) {
    out += style.quote;
    for (std::size_t i = 0; i < s.size();) {
        const auto byte = static_cast<unsigned char>(s[i]);
        if (std::string_view escape = named_escape(s[i], style); !escape.empty()) {
            out += escape;
            ++i;
            continue;
        }
        if (style.controls == Controls::c0_bytes && byte < 0x20) {
            append_hex_escape(out, byte);
            ++i;
            continue;
        }
        if (style.controls == Controls::unicode) {
            // A C1 control takes two bytes in UTF-8 (U+0085 is C2 85), so it can only be
            // recognised after decoding.
            const Decoded d = decode_utf8(s, i);
            if (d.valid && is_control(d.code_point)) {
                append_hex_escape(out, d.code_point);
                i += d.length;
                continue;
            }
            if (d.valid) {
                out.append(s.substr(i, d.length));
                i += d.length;
                continue;
            }
        }
        out += s[i];
        ++i;
    }
    out += style.quote;
}

bool needs_quotes(std::string_view v) noexcept {
    if (v.empty()) return true;
    // Unsigned, so that bytes from 0x80 up do not compare as negative and count as below the
    // space.
    for (unsigned char c : v)
        if (c <= ' ' || c == '"' || c == '=' || c == 0x7f) return true;
    return false;
}

}  // namespace

std::string quote_field(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_quoted(out, s, {'"', Controls::c0_bytes});
    return out;
}

std::string quote_literal(std::string_view s, char quote) {
    std::string out;
    out.reserve(s.size() + 2);
    append_quoted(out, s, {quote, Controls::unicode});
    return out;
}

void append_log_value(std::string& out, std::string_view v) {
    const std::size_t at = out.size();
    out.resize(at + 2 * v.size() + 2);  // every byte escaped, and the quotes
    // Shrinks to what was written: a=b has room for 8 bytes and uses 5 with its quotes.
    out.resize(at + write_log_value(std::span<char>(out).subspan(at), v));
}

std::size_t write_log_value(std::span<char> out, std::string_view v) noexcept {
    std::size_t n = 0;
    // Stores nothing once out is full, so n never passes its size; a cut may fall inside an escape
    // or before the closing quote.
    auto put = [&](std::string_view s) {
        for (char c : s)
            if (n < out.size()) out[n++] = c;
    };
    if (!needs_quotes(v)) {
        put(v);
        return n;
    }
    constexpr Style style{'"', Controls::kept};
    put("\"");
    for (char c : v) {
        std::string_view escape = named_escape(c, style);
        put(escape.empty() ? std::string_view(&c, 1) : escape);
    }
    put("\"");
    return n;
}

}  // namespace text
