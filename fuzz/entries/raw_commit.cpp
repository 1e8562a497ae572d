#include "fuzz/entries/entries.hpp"
#include "git_core/walk/raw_commits.hpp"

#include <cstring>
#include <string_view>
#include <vector>

namespace talvoru_fuzz {

bool raw_commit(Bytes data) {
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    git_oid before{};
    std::memset(before.id, 0xab, GIT_OID_RAWSZ);
    std::vector<git_oid> parents{before};
    git_core::walk::RawCommit commit;
    const bool parsed = git_core::walk::parse_raw_commit(text, commit, parents);
    // Parents are appended after what the caller had; a refusal leaves them as they were.
    if (parents.empty() || git_oid_cmp(&parents.front(), &before) != 0) return false;
    if (!parsed) return parents.size() == 1;
    // Every view points into the input.
    auto inside = [&](std::string_view part) {
        return part.empty() || (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
    };
    return inside(commit.message) && inside(commit.author.name) && inside(commit.author.email) &&
           inside(commit.committer.name) && inside(commit.committer.email) &&
           commit.message.find('\0') == std::string_view::npos;
}

}  // namespace talvoru_fuzz
