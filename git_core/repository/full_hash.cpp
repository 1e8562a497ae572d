/*
 * Accepts only complete object ids, refusing abbreviations and the all-zero id.
 */
#include "git_core/repository/full_hash.hpp"

#include <algorithm>
#include <cctype>

namespace git_core {

std::optional<git_oid> parse_full_hash(std::string_view text) {
    // Checked first because libgit2's parser also takes shorter text and pads it with zeros.
    if (text.size() != 40 && text.size() != 64) return std::nullopt;
    if (!std::ranges::all_of(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    git_oid id;
    if (git_oid_fromstrn(&id, text.data(), text.size()) != 0 || git_oid_is_zero(&id)) return std::nullopt;
    return id;
}

}  // namespace git_core
