// The bytes a match of an Oniguruma pattern can start with, read from the
// pattern's text: a set search tries at one position only the patterns whose
// first bytes hold the byte there.
#pragma once

#include <bitset>
#include <string_view>

namespace syntax::highlight {

struct FirstBytes {
    std::bitset<256> bytes;
    // Unknown, or the pattern can match the empty string: it may start anywhere.
    bool any = true;

    bool allows(unsigned char byte) const { return any || bytes[byte]; }
};

// Conservative: whatever the reading does not know (options, classes it cannot
// take apart, references, calls) gives `any`.
FirstBytes first_bytes(std::string_view pattern);

}  // namespace syntax::highlight
