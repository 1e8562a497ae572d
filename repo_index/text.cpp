/*
 * Scans bytes as UTF-8, one sequence at a time. Both public functions advance by the length
 * sequence_at returns, which is at least 1, so their loops end; is_valid_utf8 stops at the first
 * bad sequence, while lossy_utf8 carries on to the end.
 */
#include "repo_index/text.hpp"

#include <cstdint>

namespace repo_index {

namespace {

// Length of the valid sequence starting at `i`, or the length of the maximal
// invalid prefix (at least 1) with `valid` false.
std::size_t sequence_at(std::string_view s, std::size_t i, bool& valid)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    valid = true;
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only begin overlong forms of ASCII, so they end in the invalid branch
    // together with stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // E0 followed by less than A0 would be overlong.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        valid = false;
        return 1;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) break;
        const std::uint8_t b = byte(i + k);
        const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) break;
    }
    if (k == need + 1) return k;
    valid = false;
    // For E2 82 41, k stops at 2: those two bytes become one replacement and 41 is then read
    // afresh as a letter.
    return k;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        bool valid = false;
        i += sequence_at(bytes, i, valid);
        if (!valid) return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        bool valid = false;
        const std::size_t n = sequence_at(bytes, i, valid);
        if (valid) out.append(bytes.substr(i, n));
        else out.append("\xEF\xBF\xBD");
        i += n;
    }
    return out;
}

}  // namespace repo_index
