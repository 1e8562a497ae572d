/*
 * Counts the commits that only one of two tips reaches and collects merge-base candidates by
 * painting flags down the history. mark adds flags to a commit and queues it; run takes queued
 * commits by descending level, hands their flags to the parents and stops once only stale ones
 * wait. The flags per node and nonstale_ are shared by both and must change together.
 */
#include "git_core/compare/side_walk.hpp"

#include "git_core/walk/commit_index.hpp"

#include <queue>

namespace git_core::compare {

namespace {

using walk::Node;
// kStale is set on a candidate and passed down to its ancestors; kQueued tells that the queue
// holds the commit.
enum : std::uint8_t { kA = 1, kB = 2, kStale = 4, kQueued = 8 };
constexpr std::uint8_t kSides = kA | kB;

struct Entry {
    std::uint64_t level;
    std::int64_t time;
    Node node;
    bool operator<(const Entry& o) const {
        if (level != o.level) return level < o.level;
        if (time != o.time) return time < o.time;
        return node < o.node;
    }
};

class Painter {
public:
    explicit Painter(git_repository* repo) : index_(repo, walk::CommitGraph::open(repo)) {}

    Result<void> mark(Node n, std::uint8_t add) {
        grow(n);
        const std::uint8_t old = flags_[n];
        const std::uint8_t now = old | add;
        if (now == old) return {};
        flags_[n] = now;
        if (old & kQueued) {
            // The entry is already queued and its flags are read when it is popped, so only the
            // count of non-stale entries has to follow.
            if (!(old & kStale) && (now & kStale)) --nonstale_;
            return {};
        }
        if (auto ok = index_.load(n); !ok) return ok;
        flags_[n] |= kQueued;
        queue_.push({index_.level(n), index_.time(n), n});
        if (!(now & kStale)) ++nonstale_;
        return {};
    }

    Result<SideWalk> run(const git_oid& a, const git_oid& b, const std::atomic<bool>& cancel) {
        if (auto ok = mark(index_.node(a), kA); !ok) return fail(ok.error());
        if (auto ok = mark(index_.node(b), kB); !ok) return fail(ok.error());
        SideWalk out;
        std::uint32_t steps = 0;
        std::vector<Node> parents;
        while (nonstale_ > 0) {
            if ((++steps & 1023) == 0 && cancel.load()) return fail(Cancelled{});
            const Node n = queue_.top().node;
            queue_.pop();
            // Cleared before the flags are copied, so that parents do not inherit it and a later
            // mark can queue this commit again.
            flags_[n] &= static_cast<std::uint8_t>(~kQueued);
            std::uint8_t pass = flags_[n];
            if (!(pass & kStale)) --nonstale_;
            // If tips X and Y share the parent M, M holds 1 | 2 = 3 here, becomes a candidate and
            // passes 7 on; X and Y are left as the one commit of each side.
            if ((pass & (kSides | kStale)) == kSides) {
                out.base_candidates.push_back(index_.oid(n));
                pass |= kStale;
                flags_[n] |= kStale;
            }
            if (auto ok = index_.parents(n, parents); !ok) return fail(ok.error());
            for (Node p : parents)
                if (auto ok = mark(p, pass); !ok) return fail(ok.error());
        }
        for (std::uint8_t f : flags_) {
            std::uint8_t side = f & (kSides | kStale);
            if (side == kA) ++out.only_a;
            else if (side == kB) ++out.only_b;
        }
        return out;
    }

private:
    void grow(Node n) {
        if (flags_.size() <= n) flags_.resize(std::max<std::size_t>({std::size_t(n) + 1, flags_.size() * 2}), 0);
    }

    walk::CommitIndex index_;
    std::vector<std::uint8_t> flags_;
    std::priority_queue<Entry> queue_;
    std::size_t nonstale_ = 0;
};

}  // namespace

Result<SideWalk> walk_sides(git_repository* repo, const git_oid& a, const git_oid& b, const std::atomic<bool>& cancel) {
    Painter painter(repo);
    return painter.run(a, b, cancel);
}

}  // namespace git_core::compare
