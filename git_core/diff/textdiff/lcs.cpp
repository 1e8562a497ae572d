#include "git_core/diff/textdiff/lcs.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace git_core::textdiff {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// For each distinct token of `a`, a bit row with the positions where it
// occurs; ASCII tokens are found through a table, others by binary search.
class MatchRows {
public:
    void build(std::span<const std::uint32_t> a) {
        words_ = (a.size() + 63) / 64;
        ascii_.fill(kNone);
        others_.clear();
        rows_.clear();
        for (std::size_t i = 0; i < a.size(); ++i) {
            std::uint32_t row = find_or_add(a[i]);
            rows_[row * words_ + i / 64] |= std::uint64_t{1} << (i % 64);
        }
    }

    // The bit row of a token, or nullptr when `a` does not hold it.
    const std::uint64_t* row(std::uint32_t token) const {
        std::uint32_t index = kNone;
        if (token < ascii_.size()) {
            index = ascii_[token];
        } else {
            auto it = std::lower_bound(others_.begin(), others_.end(), std::pair{token, std::uint32_t{0}});
            if (it != others_.end() && it->first == token) index = it->second;
        }
        return index == kNone ? nullptr : rows_.data() + std::size_t{index} * words_;
    }

    std::size_t words() const { return words_; }

private:
    std::uint32_t add_row() {
        auto index = static_cast<std::uint32_t>(rows_.size() / words_);
        rows_.resize(rows_.size() + words_, 0);
        return index;
    }

    std::uint32_t find_or_add(std::uint32_t token) {
        if (token < ascii_.size()) {
            if (ascii_[token] == kNone) ascii_[token] = add_row();
            return ascii_[token];
        }
        auto it = std::lower_bound(others_.begin(), others_.end(), std::pair{token, std::uint32_t{0}});
        if (it != others_.end() && it->first == token) return it->second;
        std::uint32_t index = add_row();
        others_.insert(it, {token, index});
        return index;
    }

    std::size_t words_ = 0;
    std::array<std::uint32_t, 128> ascii_{};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> others_;  // sorted by token
    std::vector<std::uint64_t> rows_;
};

}  // namespace

std::size_t lcs_length(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
    if (a.empty() || b.empty()) return 0;
    // Scratch kept per thread: the spans step asks once per line pair.
    static thread_local MatchRows rows;
    static thread_local std::vector<std::uint64_t> v;
    rows.build(a);
    std::size_t words = rows.words();
    v.assign(words, ~std::uint64_t{0});
    // A zero bit of v at position i counts one more common token ending at
    // or before a[i]: v' = (v + (v & m)) | (v & ~m), the sum carried across words.
    for (std::uint32_t token : b) {
        const std::uint64_t* m = rows.row(token);
        if (!m) continue;
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t u = v[w] & m[w];
            std::uint64_t sum = v[w] + u;
            std::uint64_t next_carry = sum < v[w] ? 1 : 0;
            sum += carry;
            if (sum < carry) next_carry = 1;
            carry = next_carry;
            v[w] = sum | (v[w] & ~m[w]);
        }
    }
    std::size_t zeros = 0;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t valid = w + 1 < words || a.size() % 64 == 0 ? ~std::uint64_t{0}
                                                                  : (std::uint64_t{1} << (a.size() % 64)) - 1;
        zeros += static_cast<std::size_t>(std::popcount(~v[w] & valid));
    }
    return zeros;
}

}  // namespace git_core::textdiff
