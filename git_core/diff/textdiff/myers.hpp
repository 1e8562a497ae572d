// A small text-diff facility: Myers' O(ND) algorithm in linear space (middle
// snake, divide and conquer) with an optional deadline. When the deadline
// passes the rest of each open sub-problem becomes one replace, so the edit
// script is always complete.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace git_core::textdiff {

using Clock = std::chrono::steady_clock;

enum class OpKind : std::uint8_t { equal, remove, insert, replace };

// Token indexes and counts into the two sequences.
struct Op {
    OpKind kind;
    std::size_t old_index;
    std::size_t old_len;  // 0 for insert
    std::size_t new_index;
    std::size_t new_len;  // 0 for remove; equal carries the same length on both sides
    bool operator==(const Op&) const = default;
};

// The characters (Unicode scalar values) of a UTF-8 text as tokens; an
// invalid byte is a token of its own.
std::vector<std::uint32_t> chars(std::string_view text);
// The same into a buffer the caller reuses.
void chars_into(std::string_view text, std::vector<std::uint32_t>& out);

namespace detail {

template <class T>
class Myers {
public:
    Myers(std::span<const T> a, std::span<const T> b, std::optional<Clock::time_point> deadline)
        : a_(a), b_(b), deadline_(deadline) {
        std::size_t max_d = (a.size() + b.size() + 1) / 2 + 1;
        offset_ = static_cast<std::ptrdiff_t>(max_d) + 1;
        // Scratch kept per thread: the spans step calls this once per line pair.
        if (vf_.size() < 2 * max_d + 3) {
            vf_.resize(2 * max_d + 3);
            vb_.resize(2 * max_d + 3);
        }
        raw_.clear();
    }

    std::vector<Op> run() {
        conquer(0, a_.size(), 0, b_.size());
        return compact();
    }

private:
    struct Raw {
        OpKind kind;
        std::size_t old_index, old_len, new_index, new_len;
    };

    std::ptrdiff_t& vf(std::ptrdiff_t k) { return vf_[static_cast<std::size_t>(k + offset_)]; }
    std::ptrdiff_t& vb(std::ptrdiff_t k) { return vb_[static_cast<std::size_t>(k + offset_)]; }

    bool expired() const { return deadline_ && Clock::now() >= *deadline_; }

    std::size_t prefix(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) const {
        std::size_t n = 0;
        while (alo + n < ahi && blo + n < bhi && a_[alo + n] == b_[blo + n]) ++n;
        return n;
    }
    std::size_t suffix(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) const {
        std::size_t n = 0;
        while (ahi - n > alo && bhi - n > blo && a_[ahi - n - 1] == b_[bhi - n - 1]) ++n;
        return n;
    }

    // The start of a snake on an optimal path, or nothing when time ran out.
    std::optional<std::pair<std::size_t, std::size_t>> middle_snake(std::size_t alo, std::size_t ahi, std::size_t blo,
                                                                    std::size_t bhi) {
        auto n = static_cast<std::ptrdiff_t>(ahi - alo);
        auto m = static_cast<std::ptrdiff_t>(bhi - blo);
        std::ptrdiff_t delta = n - m;
        bool odd = (delta & 1) != 0;
        vf(1) = 0;
        vb(1) = 0;
        std::ptrdiff_t d_max = (n + m + 1) / 2 + 1;
        for (std::ptrdiff_t d = 0; d < d_max; ++d) {
            // The clock is read every 16 rounds: a round costs far less than a clock read.
            if ((d & 15) == 15 && expired()) return std::nullopt;
            for (std::ptrdiff_t k = d; k >= -d; k -= 2) {
                std::ptrdiff_t x = (k == -d || (k != d && vf(k - 1) < vf(k + 1))) ? vf(k + 1) : vf(k - 1) + 1;
                std::ptrdiff_t y = x - k;
                std::ptrdiff_t x0 = x, y0 = y;
                if (x < n && y < m)
                    x += static_cast<std::ptrdiff_t>(
                        prefix(alo + static_cast<std::size_t>(x), ahi, blo + static_cast<std::size_t>(y), bhi));
                vf(k) = x;
                if (odd && std::abs(k - delta) <= d - 1 && vf(k) + vb(-(k - delta)) >= n)
                    return std::pair{alo + static_cast<std::size_t>(x0), blo + static_cast<std::size_t>(y0)};
            }
            for (std::ptrdiff_t k = d; k >= -d; k -= 2) {
                std::ptrdiff_t x = (k == -d || (k != d && vb(k - 1) < vb(k + 1))) ? vb(k + 1) : vb(k - 1) + 1;
                std::ptrdiff_t y = x - k;
                if (x < n && y < m) {
                    auto s = static_cast<std::ptrdiff_t>(
                        suffix(alo, ahi - static_cast<std::size_t>(x), blo, bhi - static_cast<std::size_t>(y)));
                    x += s;
                    y += s;
                }
                vb(k) = x;
                if (!odd && std::abs(k - delta) <= d && vb(k) + vf(-(k - delta)) >= n)
                    return std::pair{alo + static_cast<std::size_t>(n - x), blo + static_cast<std::size_t>(m - y)};
            }
        }
        return std::nullopt;
    }

    void conquer(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
        std::size_t p = prefix(alo, ahi, blo, bhi);
        if (p) raw_.push_back({OpKind::equal, alo, p, blo, p});
        alo += p;
        blo += p;
        std::size_t s = suffix(alo, ahi, blo, bhi);
        ahi -= s;
        bhi -= s;
        if (alo == ahi && blo == bhi) {
        } else if (blo == bhi) {
            raw_.push_back({OpKind::remove, alo, ahi - alo, blo, 0});
        } else if (alo == ahi) {
            raw_.push_back({OpKind::insert, alo, 0, blo, bhi - blo});
        } else if (auto snake = middle_snake(alo, ahi, blo, bhi)) {
            conquer(alo, snake->first, blo, snake->second);
            conquer(snake->first, ahi, snake->second, bhi);
        } else {
            raw_.push_back({OpKind::remove, alo, ahi - alo, blo, 0});
            raw_.push_back({OpKind::insert, ahi, 0, blo, bhi - blo});
        }
        if (s) raw_.push_back({OpKind::equal, ahi, s, bhi, s});
    }

    // Adjacent equals joined; the changes between two equals become one
    // remove, insert or replace.
    std::vector<Op> compact() const {
        std::vector<Op> out;
        std::optional<Op> change;
        auto flush = [&] {
            if (!change) return;
            if (change->old_len == 0) change->kind = OpKind::insert;
            else if (change->new_len == 0) change->kind = OpKind::remove;
            else change->kind = OpKind::replace;
            out.push_back(*change);
            change.reset();
        };
        for (const Raw& r : raw_) {
            if (r.kind == OpKind::equal) {
                flush();
                if (!out.empty() && out.back().kind == OpKind::equal) {
                    out.back().old_len += r.old_len;
                    out.back().new_len += r.new_len;
                } else {
                    out.push_back({OpKind::equal, r.old_index, r.old_len, r.new_index, r.new_len});
                }
                continue;
            }
            if (!change) change = Op{OpKind::replace, r.old_index, 0, r.new_index, 0};
            change->old_len += r.old_len;
            change->new_len += r.new_len;
        }
        flush();
        return out;
    }

    std::span<const T> a_, b_;
    std::optional<Clock::time_point> deadline_;
    std::ptrdiff_t offset_ = 0;
    static inline thread_local std::vector<std::ptrdiff_t> vf_, vb_;
    static inline thread_local std::vector<Raw> raw_;
};

}  // namespace detail

// A complete edit script from `a` to `b`, in order.
template <class T>
std::vector<Op> diff(std::span<const T> a, std::span<const T> b, std::optional<Clock::time_point> deadline = {}) {
    return detail::Myers<T>(a, b, deadline).run();
}

}  // namespace git_core::textdiff
