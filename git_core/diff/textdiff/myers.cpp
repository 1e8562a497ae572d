/*
 * Turns text into one 32-bit token per character, the form the diff and the common-subsequence
 * count work on; `chars` returns a new vector, while `chars_into` empties and refills the
 * caller's.
 */
#include "git_core/diff/textdiff/myers.hpp"

#include "git_core/text.hpp"

namespace git_core::textdiff {

std::vector<std::uint32_t> chars(std::string_view text) {
    std::vector<std::uint32_t> out;
    chars_into(text, out);
    return out;
}

void chars_into(std::string_view text, std::vector<std::uint32_t>& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto d = decode_utf8(text, i);
        if (!d.valid) {
            // Outside the scalar range, so it never equals a real character.
            out.push_back(0x110000u + static_cast<unsigned char>(text[i]));
            // Only one byte is skipped, so decoding resumes at the very next one.
            ++i;
        } else {
            out.push_back(d.code_point);
            i += d.length;
        }
    }
}

}  // namespace git_core::textdiff
