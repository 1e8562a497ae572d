// Maps and sets keyed by object id.
#pragma once

#include <git2/oid.h>

#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace git_core::objects {

struct OidHashFn {
    std::size_t operator()(const git_oid& id) const {
        std::size_t h;
        std::memcpy(&h, id.id, sizeof h);  // object ids are already uniformly spread
        return h;
    }
};
struct OidEqualFn {
    bool operator()(const git_oid& a, const git_oid& b) const { return std::memcmp(a.id, b.id, GIT_OID_RAWSZ) == 0; }
};
template <class V>
using OidMap = std::unordered_map<git_oid, V, OidHashFn, OidEqualFn>;
using OidSet = std::unordered_set<git_oid, OidHashFn, OidEqualFn>;

}  // namespace git_core::objects
