#include "git_core/walk/merge_bases.hpp"

#include <algorithm>
#include <queue>
#include <span>

namespace git_core::walk {

namespace {

enum : std::uint8_t { kOne = 1, kTwo = 2, kStale = 4, kResult = 8 };
constexpr std::uint8_t kPaint = kOne | kTwo | kStale;

// The marks of one paint, kept between paints so that a history of a
// million commits is not cleared or allocated for each.
struct Marks {
    std::vector<std::uint8_t> flags;
    std::vector<std::uint8_t> queued;  // times in the queue: once per mark gained, at most four
    std::vector<Node> touched;

    void grow(Node n) {
        if (flags.size() > n) return;
        const std::size_t size = std::max<std::size_t>(std::size_t(n) + 1, flags.size() * 2);
        flags.resize(size, 0);
        queued.resize(size, 0);
    }
    std::uint8_t of(Node n) const { return n < flags.size() ? flags[n] : 0; }
    void clear() {
        for (Node n : touched) flags[n] = queued[n] = 0;
        touched.clear();
    }
};

// One paint of `one` against `twos`, step for step as git paints, so that
// its answers and their order among equal commit times are git's: a commit
// is queued again each time it gains a mark, and the queue gives the highest
// generation first (when ordered by generation), then the newest commit, then
// the first queued. It ends when every queued commit is stale (reached
// through a common commit), or below `min_generation`.
class Paint {
public:
    Paint(CommitIndex& index, Marks& marks, const cli::ReadCancelFlag& cancel, bool by_generation)
        : index_(index), marks_(marks), cancel_(cancel), by_generation_(by_generation) {}
    ~Paint() { marks_.clear(); }
    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;

    // The commits found reachable from both, in the order they were met.
    Result<std::vector<Node>> run(Node one, std::span<const Node> twos, std::uint64_t min_generation) {
        if (auto ok = add(one, kOne); !ok) return fail(std::move(ok.error()));
        for (Node two : twos)
            if (auto ok = add(two, kTwo); !ok) return fail(std::move(ok.error()));
        std::vector<Node> common;
        for (std::uint32_t steps = 0; nonstale_ > 0;) {
            if ((++steps & 1023) == 0 && cancel_.load()) return fail(Cancelled{});
            const Node n = queue_.top().node;
            queue_.pop();
            --marks_.queued[n];
            if (!(marks_.flags[n] & kStale)) --nonstale_;
            if (min_generation && index_.generation(n) < min_generation) break;
            std::uint8_t pass = marks_.flags[n] & kPaint;
            if (pass == (kOne | kTwo)) {
                if (!(marks_.flags[n] & kResult)) {
                    marks_.flags[n] |= kResult;
                    common.push_back(n);
                }
                pass |= kStale;
            }
            if (auto ok = index_.parents(n, parents_); !ok) return fail(std::move(ok.error()));
            for (Node p : parents_)
                if ((marks_.of(p) & pass) != pass)
                    if (auto ok = add(p, pass); !ok) return fail(std::move(ok.error()));
        }
        return common;
    }

    std::uint8_t flags(Node n) const { return marks_.of(n); }

private:
    struct Entry {
        std::uint64_t generation;
        std::int64_t time;
        std::uint64_t order;
        Node node;
    };
    struct ComesLater {
        bool operator()(const Entry& x, const Entry& y) const {
            if (x.generation != y.generation) return x.generation < y.generation;
            if (x.time != y.time) return x.time < y.time;
            return x.order > y.order;
        }
    };

    Result<void> add(Node n, std::uint8_t marks) {
        if (auto ok = index_.load(n); !ok) return ok;
        marks_.grow(n);
        std::uint8_t& f = marks_.flags[n];
        if (f == 0) marks_.touched.push_back(n);
        if (!(f & kStale) && (marks & kStale)) nonstale_ -= marks_.queued[n];
        f |= marks;
        ++marks_.queued[n];
        if (!(f & kStale)) ++nonstale_;
        queue_.push({by_generation_ ? index_.generation(n) : 0, index_.time(n), order_++, n});
        return {};
    }

    CommitIndex& index_;
    Marks& marks_;
    const cli::ReadCancelFlag& cancel_;
    const bool by_generation_;
    std::priority_queue<Entry, std::vector<Entry>, ComesLater> queue_;
    std::uint64_t order_ = 0;
    std::size_t nonstale_ = 0;  // queued entries of commits not stale
    std::vector<Node> parents_;
};

// Drops each base that another one reaches, as git does without generation
// numbers: one paint per base against the others, down to the lowest
// generation among them. The order of those kept stays. With generations
// the paints are exact, as git's own check with generations is.
Result<std::vector<Node>> independent(CommitIndex& index, Marks& marks, const std::vector<Node>& bases,
                                      const cli::ReadCancelFlag& cancel) {
    std::vector<bool> redundant(bases.size(), false);
    std::vector<Node> others;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < bases.size(); ++i) {
        if (redundant[i]) continue;
        others.clear();
        positions.clear();
        std::uint64_t min_generation = index.generation(bases[i]);
        for (std::size_t j = 0; j < bases.size(); ++j) {
            if (j == i || redundant[j]) continue;
            others.push_back(bases[j]);
            positions.push_back(j);
            min_generation = std::min(min_generation, index.generation(bases[j]));
        }
        Paint paint(index, marks, cancel, true);
        if (auto ok = paint.run(bases[i], others, min_generation); !ok) return fail(std::move(ok.error()));
        if (paint.flags(bases[i]) & kTwo) redundant[i] = true;
        for (std::size_t k = 0; k < others.size(); ++k)
            if (paint.flags(others[k]) & kOne) redundant[positions[k]] = true;
    }
    std::vector<Node> kept;
    for (std::size_t i = 0; i < bases.size(); ++i)
        if (!redundant[i]) kept.push_back(bases[i]);
    return kept;
}

}  // namespace

Result<std::vector<git_oid>> merge_bases(CommitIndex& index, const git_oid& a, const git_oid& b,
                                         const cli::ReadCancelFlag& cancel) {
    if (cancel.load()) return fail(Cancelled{});
    if (git_oid_equal(&a, &b)) return std::vector<git_oid>{a};
    const Node one = index.node(a), two = index.node(b);
    Marks marks;
    std::vector<Node> bases;
    {
        // git orders this paint by generation only when they are corrected
        // commit dates: by levels it would walk far more of a long history.
        Paint paint(index, marks, cancel, index.has_corrected_dates());
        auto common = paint.run(one, std::span(&two, 1), 0);
        if (!common) return fail(std::move(common.error()));
        for (Node n : *common)
            if (!(paint.flags(n) & kStale)) bases.push_back(n);
    }
    auto newest_first = [&](Node x, Node y) { return index.time(x) > index.time(y); };
    std::ranges::stable_sort(bases, newest_first);
    if (bases.size() > 1) {
        auto kept = independent(index, marks, bases, cancel);
        if (!kept) return fail(std::move(kept.error()));
        bases = std::move(*kept);
    }
    std::vector<git_oid> out;
    out.reserve(bases.size());
    for (Node n : bases) out.push_back(index.oid(n));
    return out;
}

Result<git_oid> merge_base(const Repository& repo, CommitIndex& index, const resolve::Pair& pair, std::string_view a,
                           std::string_view b, const cli::ReadCancelFlag& cancel) {
    if (auto m = repo.remembered_merge_base(); m && git_oid_equal(&m->a, &pair.a) && git_oid_equal(&m->b, &pair.b))
        return m->base;
    auto bases = merge_bases(index, pair.a, pair.b, cancel);
    if (!bases) return fail(std::move(bases.error()));
    if (bases->empty()) return fail(UnrelatedHistories{std::string(a), std::string(b)});
    repo.remember_merge_base({pair.a, pair.b, bases->front()});
    return bases->front();
}

Result<git_oid> merge_base(const Repository& repo, const resolve::Pair& pair, std::string_view a, std::string_view b,
                           const cli::ReadCancelFlag& cancel) {
    if (auto m = repo.remembered_merge_base(); m && git_oid_equal(&m->a, &pair.a) && git_oid_equal(&m->b, &pair.b))
        return m->base;
    return on_second_handle(repo, pair.where, [&](git_repository* raw) -> Result<git_oid> {
        objects::MappedFiles* shared = repo.mapped_files().get();
        CommitIndex index(raw, objects::CommitGraph::open(raw, shared), shared);
        return merge_base(repo, index, pair, a, b, cancel);
    });
}

}  // namespace git_core::walk
