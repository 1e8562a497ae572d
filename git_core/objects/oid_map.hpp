// Maps and sets keyed by object id.
#pragma once

#include <git2/oid.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

// Dense numbers for ids, 0 for the first met and counting up: the ids in one
// vector, found through an open-addressing table of their numbers. Where a
// pass meets a few thousand ids a million times, this costs no allocation
// per id and one or two cache lines per look-up, and the numbers index
// plain vectors of what the caller keeps about each id.
class OidIndex {
public:
    // The number of `id`, and whether it was numbered now.
    std::pair<std::uint32_t, bool> insert(const git_oid& id) {
        if ((ids_.size() + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(1024, slots_.size() * 2));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t h = OidHashFn{}(id)&mask;; h = (h + 1) & mask) {
            const std::uint32_t k = slots_[h];
            if (k == 0) {
                ids_.push_back(id);
                slots_[h] = static_cast<std::uint32_t>(ids_.size());
                return {static_cast<std::uint32_t>(ids_.size() - 1), true};
            }
            if (OidEqualFn{}(ids_[k - 1], id)) return {k - 1, false};
        }
    }
    std::optional<std::uint32_t> find(const git_oid& id) const {
        if (slots_.empty()) return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t h = OidHashFn{}(id)&mask;; h = (h + 1) & mask) {
            const std::uint32_t k = slots_[h];
            if (k == 0) return std::nullopt;
            if (OidEqualFn{}(ids_[k - 1], id)) return k - 1;
        }
    }
    const git_oid& id(std::uint32_t number) const { return ids_[number]; }
    std::size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }

private:
    void rehash(std::size_t size) {
        std::vector<std::uint32_t> slots(size, 0);
        const std::size_t mask = size - 1;
        for (std::uint32_t k = 0; k < ids_.size(); ++k) {
            std::size_t h = OidHashFn{}(ids_[k]) & mask;
            while (slots[h] != 0) h = (h + 1) & mask;
            slots[h] = k + 1;
        }
        slots_.swap(slots);
    }

    std::vector<git_oid> ids_;
    std::vector<std::uint32_t> slots_;  // number + 1; 0 is empty; a power of two long
};

}  // namespace git_core::objects
