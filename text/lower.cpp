/*
 * Lower-cases text by decoding, mapping and re-encoding one code point at a time.
 */
#include "text/lower.hpp"

#include "text/utf8.hpp"

#include <locale.h>
#include <wctype.h>

namespace text {

std::string to_lower_unicode(std::string_view s) {
    // Created once, on the first call, and kept from then on. newlocale answers null when it
    // fails, and non-ASCII characters then pass through unchanged.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decode_utf8(s, i);
        i += d.length;
        if (!d.valid) {
            out += kReplacement;
            continue;
        }
        char32_t lower = d.code_point;
        if (lower < 0x80) {
            if (lower >= 'A' && lower <= 'Z') lower += 32;
        } else if (utf8) {
            lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(lower), utf8));
        }
        append_utf8(out, lower);
    }
    return out;
}

}  // namespace text
