// Records a commit walk builds before its first page: the names that stand
// at each commit, and the compiled walk filter.
#pragma once

#include <git2/oid.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace git_core::walk {

struct OidHash {
    std::size_t operator()(const git_oid& id) const {
        std::size_t h;
        std::memcpy(&h, id.id, sizeof h);  // object ids are already uniformly spread
        return h;
    }
};
struct OidEqual {
    bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};

using RefsByCommit = std::unordered_map<git_oid, std::vector<std::string>, OidHash, OidEqual>;

struct RefAtCommit {
    std::string name;
    std::optional<git_oid> target;  // the commit it names, when it names one
};

// "HEAD" first at HEAD's commit, then every reference's name in list order.
RefsByCommit refs_by_commit(const std::optional<git_oid>& head, const std::vector<RefAtCommit>& refs);

struct WalkFilter {
    std::optional<std::int64_t> since{};  // seconds since the epoch
    std::optional<std::int64_t> until{};
    std::vector<std::string> paths{};
    std::optional<std::string> text{};
    std::optional<std::string> author{};
};

struct CompiledFilter {
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
    std::optional<std::string> text;  // lower-cased
    std::string author;               // trimmed, then lower-cased; empty when none
    bool author_has_address = false;  // the trimmed author holds "<" or ">"
};

bool filter_is_active(const WalkFilter& filter);
// The filter when it filters anything; a filter that does not is no filter.
std::optional<WalkFilter> active_filter(std::optional<WalkFilter> filter);
CompiledFilter compile_filter(const WalkFilter& filter);

}  // namespace git_core::walk
