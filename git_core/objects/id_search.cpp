/*
 * Looks up an id by guessing its place from its own bytes, stepping away in doubling strides until
 * the id is bracketed, then halving the bracket. A failed read sets a flag that ends the search as
 * though the id were absent.
 */
#include "git_core/objects/id_search.hpp"

#include "git_core/objects/big_endian.hpp"

#include <cstring>

namespace git_core::objects {

namespace {

constexpr std::size_t kHash = GIT_OID_RAWSZ;

}  // namespace

std::optional<std::uint32_t> find_id(FileView& view, std::uint64_t table, std::uint32_t lo, std::uint32_t hi,
                                     const git_oid& id) {
    if (lo >= hi) return std::nullopt;
    bool failed = false;
    auto compare = [&](std::uint32_t at) {
        const unsigned char* entry = view.at(table + std::uint64_t(at) * kHash, kHash);
        if (!entry) {
            failed = true;
            return 0;
        }
        return std::memcmp(entry, id.id, kHash);
    };
    // The first byte is skipped because the fan-out has already fixed it. The next eight are a
    // fraction of the range: if they begin with 0x80 and the rest are zero, [100, 200) gives 150.
    // The 128-bit product keeps the guess below hi.
    const std::uint64_t fraction = big_endian::u64(id.id + 1);
    const std::uint32_t guess = lo + static_cast<std::uint32_t>(
                                         (static_cast<unsigned __int128>(fraction) * (hi - lo)) >> 64);
    int c = compare(guess);
    if (failed) return std::nullopt;
    if (c == 0) return guess;
    if (c < 0) {
        lo = guess + 1;
        // From a guess of 150 the probes are 151, 152, 154, each below hi.
        for (std::uint32_t step = 1; step < hi - guess; step *= 2) {
            const std::uint32_t probe = guess + step;
            int p = compare(probe);
            if (failed) return std::nullopt;
            if (p == 0) return probe;
            if (p > 0) {
                hi = probe;
                break;
            }
            lo = probe + 1;
        }
    } else {
        hi = guess;
        // The bound keeps probes from passing lo, so the unsigned subtraction cannot wrap.
        for (std::uint32_t step = 1; step <= guess - lo; step *= 2) {
            const std::uint32_t probe = guess - step;
            int p = compare(probe);
            if (failed) return std::nullopt;
            if (p == 0) return probe;
            if (p < 0) {
                lo = probe + 1;
                break;
            }
            hi = probe;
        }
    }
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        int m = compare(mid);
        if (failed) return std::nullopt;
        if (m == 0) return mid;
        if (m < 0) lo = mid + 1;
        else hi = mid;
    }
    return std::nullopt;
}

}  // namespace git_core::objects
