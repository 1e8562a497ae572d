#include "git_core/walk/side_walk.hpp"

#include <limits>
#include <optional>
#include <queue>

namespace git_core::walk {

namespace {

using walk::Node;
// kSeen: taken from the queue at least once, so its parents carry its marks.
enum : std::uint8_t { kA = 1, kB = 2, kStale = 4, kQueued = 8, kSeen = 16 };
constexpr std::uint8_t kSides = kA | kB;
constexpr std::uint8_t kPaint = kSides | kStale;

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

// Both tips are painted down newest first. Generation numbers of the
// commit-graph make that order exact: a commit leaves the queue only after
// every queued commit that reaches it. Commit times do not when they go
// backwards, so outside the graph a commit can leave the queue with one side's
// mark and meet the other later: marks that reach a commit already taken out
// are carried down through everything below it that was taken out too, and
// once only stale commits are queued the walk goes on through them while they
// are not older than the oldest one-sided commit, and some way further for a
// stretch of commits dated before their parents.
class Painter {
public:
    Painter(walk::CommitIndex& index, std::vector<std::uint8_t>& flags) : index_(index), flags_(flags) {}
    ~Painter() {
        for (Node n : touched_) flags_[n] = 0;
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    Result<SideWalk> run(const git_oid& a, const git_oid& b, const cli::ReadCancelFlag& cancel) {
        if (auto ok = mark(index_.node(a), kA); !ok) return fail(ok.error());
        if (auto ok = mark(index_.node(b), kB); !ok) return fail(ok.error());
        std::uint32_t steps = 0;
        while (!queue_.empty() && (nonstale_ > 0 || stale_walk_goes_on())) {
            if ((++steps & 1023) == 0 && cancel.load()) return fail(Cancelled{});
            const Node n = queue_.top().node;
            queue_.pop();
            flags_[n] = static_cast<std::uint8_t>((flags_[n] & ~kQueued) | kSeen);
            if (!(flags_[n] & kStale)) --nonstale_;
            if (auto ok = paint_parents(n); !ok) return fail(ok.error());
        }
        for (Node n : touched_) {
            const std::uint8_t side = flags_[n] & kPaint;
            if (side == kA) ++out_.only_a;
            else if (side == kB) ++out_.only_b;
        }
        return std::move(out_);
    }

private:
    // Adds marks to a commit: a new one is queued, a seen one passes them on
    // to its parents (through `pending_`, without recursion).
    Result<void> mark(Node n, std::uint8_t add) {
        grow(n);
        const std::uint8_t old = flags_[n];
        const std::uint8_t now = old | add;
        if (now == old) return {};
        if (old == 0) touched_.push_back(n);
        flags_[n] = now;
        if (old & kSeen) {
            pending_.push_back(n);
            return {};
        }
        if (old & kQueued) {
            if (!(old & kStale) && (now & kStale)) --nonstale_;
            return {};
        }
        if (auto ok = index_.load(n); !ok) return ok;
        flags_[n] |= kQueued;
        queue_.push({index_.level(n), index_.time(n), n});
        if (!(now & kStale)) ++nonstale_;
        return {};
    }

    // A commit reached from both sides and from no merge-base candidate above
    // it is one; everything below it is stale.
    void settle(Node n) {
        if ((flags_[n] & kPaint) != kSides) return;
        out_.base_candidates.push_back(index_.oid(n));
        flags_[n] |= kStale;
    }

    // Marks the parents of a commit just taken out of the queue, and passes
    // on whatever reaches commits taken out before.
    Result<void> paint_parents(Node n) {
        if (auto ok = pass_down(n); !ok) return ok;
        for (Node p : parents_) dates_go_back_ = dates_go_back_ || index_.time(p) > index_.time(n);
        while (!pending_.empty()) {
            const Node next = pending_.back();
            pending_.pop_back();
            if (auto ok = pass_down(next); !ok) return ok;
        }
        return {};
    }

    // Leaves the commit's parents in parents_: mark() only queues or stacks.
    Result<void> pass_down(Node n) {
        settle(n);
        const std::uint8_t pass = flags_[n] & kPaint;
        if (auto ok = index_.parents(n, parents_); !ok) return ok;
        for (Node p : parents_)
            if (auto ok = mark(p, pass); !ok) return ok;
        return {};
    }

    // Only stale commits are queued: they matter while they may still reach a
    // one-sided commit outside the graph (inside it, generations are exact).
    bool stale_walk_goes_on() {
        const Entry& top = queue_.top();
        if (top.level != walk::kInfiniteLevel) return false;
        if (!oldest_one_sided_) oldest_one_sided_ = oldest_one_sided_outside_graph();
        if (top.time >= *oldest_one_sided_) {
            stale_past_time_ = 0;
            return true;
        }
        return ++stale_past_time_ <= (dates_go_back_ ? kPastTimeSkewed : kPastTimeInOrder);
    }

    std::int64_t oldest_one_sided_outside_graph() const {
        std::int64_t oldest = std::numeric_limits<std::int64_t>::max();
        for (Node n : touched_) {
            const std::uint8_t side = flags_[n] & kPaint;
            if ((flags_[n] & kSeen) && (side == kA || side == kB) && index_.level(n) == walk::kInfiniteLevel)
                oldest = std::min(oldest, index_.time(n));
        }
        return oldest;
    }

    void grow(Node n) {
        if (flags_.size() <= n) flags_.resize(std::max<std::size_t>({std::size_t(n) + 1, flags_.size() * 2}), 0);
    }

    walk::CommitIndex& index_;
    std::vector<std::uint8_t>& flags_;
    std::vector<Node> touched_;  // every commit given a mark, to count and to clear
    std::priority_queue<Entry> queue_;
    std::size_t nonstale_ = 0;
    std::vector<Node> pending_;
    std::vector<Node> parents_;
    // Read when only stale commits are first left queued. No commit becomes
    // one-sided after that, so the kept time can only be older than the
    // present one: the walk goes on a little longer, never shorter.
    std::optional<std::int64_t> oldest_one_sided_;
    // Stale commits walked past the time test in a row: as many as git walks
    // while every parent met is older than its child, more once one is not
    // (a few dozen object reads, against a lagging branch hiding a path).
    static constexpr std::uint32_t kPastTimeInOrder = 5;
    static constexpr std::uint32_t kPastTimeSkewed = 64;
    std::uint32_t stale_past_time_ = 0;
    bool dates_go_back_ = false;
    SideWalk out_;
};

}  // namespace

SideWalker::SideWalker(git_repository* repo, objects::MappedFiles* shared)
    : index_(repo, objects::CommitGraph::open(repo, shared), shared) {}

Result<SideWalk> SideWalker::walk(const git_oid& a, const git_oid& b, const cli::ReadCancelFlag& cancel) {
    Painter painter(index_, flags_);
    return painter.run(a, b, cancel);
}

Result<SideWalk> walk_sides(git_repository* repo, const git_oid& a, const git_oid& b,
                            const cli::ReadCancelFlag& cancel) {
    SideWalker walker(repo);
    return walker.walk(a, b, cancel);
}

}  // namespace git_core::walk
