// Strict reading of the full commit ids that moving HEAD is given, and the
// reason such a move is refused while the index holds conflicts.
#pragma once

#include "git_core/errors.hpp"

#include <git2/oid.h>

#include <string_view>

namespace git_core::staging {

// 40 hexadecimal digits of either case naming a non-zero object id; names
// are never resolved. Anything else is "refs.not_found" naming the text as given.
Result<git_oid> parse_full_hash(std::string_view text);

// The reason inside "HEAD is held: {}" when the index holds conflicts.
std::string_view conflicts_message();

}  // namespace git_core::staging
