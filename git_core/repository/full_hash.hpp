// A full object id written out in hexadecimal, as the page and git's state
// files carry commit ids.
#pragma once

#include <git2/oid.h>

#include <optional>
#include <string_view>

namespace git_core {

// The id of 40 or 64 hexadecimal digits (either case) that libgit2 parses and
// that is not all zeros. libgit2 1.5.1 knows SHA-1 only, so 64 digits never
// parse.
std::optional<git_oid> parse_full_hash(std::string_view text);

}  // namespace git_core
