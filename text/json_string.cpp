/*
 * Writes text as one quoted JSON string in a single pass over its bytes.
 */
#include "text/json_string.hpp"

namespace text {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    // Runs of plain bytes are copied whole; only the bytes that need an escape stop the run.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto u = static_cast<unsigned char>(text[i]);
        if (u >= 0x20 && u != '"' && u != '\\') continue;
        // Flushes the plain bytes before this one; run then moves past it, so the escaped byte is
        // never copied raw as well.
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (u) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 15];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

}  // namespace text
