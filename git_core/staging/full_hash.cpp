#include "git_core/staging/full_hash.hpp"

#include <algorithm>
#include <string>

namespace git_core::staging {

Result<git_oid> parse_full_hash(std::string_view text) {
    auto refuse = [&] { return fail(RefNotFound{std::string(text)}); };
    // The digit test covers the whole text before the length is looked at.
    bool hex = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    if (!hex) return refuse();
    if (text.size() != 40 && text.size() != 64) return refuse();
    // libgit2 reads SHA-1 ids only, so a 64-digit text ends here; it is
    // refused before libgit2 would set an error, which needs libgit2 set up.
    if (text.size() != GIT_OID_HEXSZ) return refuse();
    git_oid id;
    if (git_oid_fromstrn(&id, text.data(), text.size()) != 0) return refuse();
    if (git_oid_is_zero(&id)) return refuse();
    return id;
}

std::string_view conflicts_message() { return "the index holds conflicts"; }

}  // namespace git_core::staging
