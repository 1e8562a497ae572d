#include "git_core/diff/textdiff/myers.hpp"

namespace git_core::textdiff {

namespace {
// Length of the UTF-8 sequence starting at `i`, or 0 when it is not valid.
std::size_t sequence_length(std::string_view s, std::size_t i, std::uint32_t& cp) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    std::size_t len;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    return len;
}
}  // namespace

std::vector<std::uint32_t> chars(std::string_view text) {
    std::vector<std::uint32_t> out;
    chars_into(text, out);
    return out;
}

void chars_into(std::string_view text, std::vector<std::uint32_t>& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        std::size_t len = sequence_length(text, i, cp);
        if (len == 0) {
            // Outside the scalar range, so it never equals a real character.
            out.push_back(0x110000u + static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.push_back(cp);
            i += len;
        }
    }
}

}  // namespace git_core::textdiff
