/*
 * Sorts content into text or base64 by looking for a NUL near its start, filling one of the two
 * fields.
 */
#include "git_core/blob/content.hpp"

#include "text/utf8.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace git_core::blob {

std::string base64(std::string_view raw) {
    constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
    // The encoder writes a terminating NUL after the 4 * ceil(n / 3) characters.
    std::string out(sodium_base64_ENCODED_LEN(raw.size(), kVariant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), kVariant);
    // Drops that NUL: 3 raw bytes take 5 here and leave 4, and empty input leaves an empty string.
    out.pop_back();
    return out;
}

BlobContent content(std::string raw) {
    BlobContent c;
    // Taken first, as raw may be moved from below.
    c.size = raw.size();
    const std::size_t window = std::min(raw.size(), kBinaryWindow);
    // Empty input gives a window of 0, so it is not binary.
    c.is_binary = std::memchr(raw.data(), 0, window) != nullptr;
    if (c.is_binary) c.bytes = base64(raw);
    else if (text::is_valid_utf8(raw)) c.text = std::move(raw);
    else c.text = text::lossy_utf8(raw);
    return c;
}

}  // namespace git_core::blob
