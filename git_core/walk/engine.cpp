#include "git_core/walk/engine.hpp"

#include "git_core/walk/commit_index.hpp"
#include "git_core/walk/lanes.hpp"
#include "git_core/walk/page_log.hpp"
#include "git_core/libgit2/error_kind.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/walk/rows.hpp"
#include "git_core/walk/scope.hpp"
#include "git_core/walk/raw_commits.hpp"
#include "platform/log.hpp"

#include <git2.h>

#include <algorithm>
#include <deque>
#include <queue>
#include <unordered_map>

namespace git_core::walk {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::walk";
constexpr std::uint32_t kAbsent = 0xFFFFFFFF;
constexpr std::uint32_t kEmitted = 0xFFFFFFFE;
constexpr int kCancelEvery = 100;

// Lazy order: the states of the seen set.
constexpr std::uint32_t kUnseen = 0;
constexpr std::uint32_t kQueued = 1;
constexpr std::uint32_t kShown = 2;
constexpr std::uint32_t kHeld = 3;  // queued, behind a child of its time not shown yet (take_next)
// How many commits of one time the lazy tie-break reads ahead of the walk,
// and the mark of a commit whose parents it counted.
constexpr std::uint32_t kLookahead = 1000;
constexpr std::uint32_t kCounted = 0x80000000;

struct QueueEntry {
    std::int64_t time;
    std::uint64_t seq;
    Node node;
};
// Latest time first; among equal times the one queued first.
struct QueueLess {
    bool operator()(const QueueEntry& a, const QueueEntry& b) const {
        if (a.time != b.time) return a.time < b.time;
        return a.seq > b.seq;
    }
};

struct ExploreEntry {
    std::uint64_t level;
    Node node;
    bool operator<(const ExploreEntry& o) const { return level < o.level; }
};

// Dense per-commit tables: sized to every known commit at once, then doubled.
template <class T>
void grow(std::vector<T>& v, std::size_t n, T fill, std::size_t known) {
    if (v.size() < n) v.resize(std::max({n, v.size() * 2, known}), fill);
}

// Per-commit counts. Without a graph, nodes are numbered as the walk meets
// them and a dense vector fits; graph positions are spread over the whole
// graph, and a first instalment touches a few thousand of a million, so there an
// open-addressing table keeps the memory (and its page faults) to those.
class NodeCounts {
public:
    NodeCounts(bool sparse, std::uint32_t fill) : sparse_(sparse), fill_(fill) {}

    // The count of `n`, made `fill` when new; valid until the next call.
    std::uint32_t& at(Node n, std::size_t known) {
        if (!sparse_) {
            grow(values_, std::size_t(n) + 1, fill_, known);
            return values_[n];
        }
        if ((used_ + 1) * 2 > keys_.size()) rehash(std::max<std::size_t>(4096, keys_.size() * 2));
        const std::size_t mask = keys_.size() - 1;
        for (std::size_t h = spread(n) & mask;; h = (h + 1) & mask) {
            if (keys_[h] == n) return values_[h];
            if (keys_[h] == kNoKey) {
                keys_[h] = n;
                ++used_;
                return values_[h] = fill_;
            }
        }
    }

    void clear() {
        std::vector<Node>().swap(keys_);
        std::vector<std::uint32_t>().swap(values_);
        used_ = 0;
    }

private:
    static constexpr Node kNoKey = 0xFFFFFFFF;
    static std::size_t spread(Node n) { return std::size_t(n) * 0x9E3779B97F4A7C15ull >> 20; }

    void rehash(std::size_t size) {
        std::vector<Node> keys(size, kNoKey);
        std::vector<std::uint32_t> values(size);
        const std::size_t mask = size - 1;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i] == kNoKey) continue;
            std::size_t h = spread(keys_[i]) & mask;
            while (keys[h] != kNoKey) h = (h + 1) & mask;
            keys[h] = keys_[i];
            values[h] = values_[i];
        }
        keys_.swap(keys);
        values_.swap(values);
    }

    bool sparse_;
    std::uint32_t fill_;
    std::vector<Node> keys_;
    std::vector<std::uint32_t> values_;
    std::size_t used_ = 0;
};

class Git2Walk final : public WalkEngine {
public:
    Git2Walk(OwnedRepo repo, WalkOrder order, std::uint32_t page_size, std::optional<filter::CommitFilter> filter,
             ScopeTips tips, LabelMap labels, bool use_graph, std::shared_ptr<objects::MappedFiles> shared,
             std::shared_ptr<objects::CommitTexts> texts)
        : shared_(std::move(shared)),
          texts_(std::move(texts)),
          repo_(std::move(repo)),
          order_(order),
          page_size_(clamp_page_size(page_size)),
          filter_(std::move(filter)),
          tips_(std::move(tips)),
          labels_(std::move(labels)),
          index_(std::make_unique<CommitIndex>(
              repo_.get(), use_graph ? objects::CommitGraph::open(repo_.get(), shared_.get()) : nullptr, shared_.get(),
              texts_.get())),
          objects_(repo_.get(), shared_.get(), texts_.get()),
          seen_(index_->has_graph(), 0),
          indegree_(index_->has_graph(), kAbsent),
          ahead_(index_->has_graph(), 0),
          log_(!filter_) {
        if (order_ == WalkOrder::DateTopo && !index_->has_graph()) index_->keep_texts();
        if (order_ == WalkOrder::Lazy && !index_->has_graph()) index_->keep_texts_until_shown();
    }

    Result<EnginePage> next_page(const cli::ReadCancelFlag& cancel) override {
        platform::log::Span span(kTarget, "next_page");
        if (deferred_) {
            EngineError e = std::move(*deferred_);
            deferred_.reset();
            return fail(std::move(e));
        }
        if (done_) return EnginePage{{}, true};
        if (cancel.load()) return cancelled();
        if (!started_) {
            started_ = true;
            if (auto ok = first_queue(cancel); !ok) {
                reset();
                return fail(std::move(ok.error()));
            }
        }
        return page_loop(cancel);
    }

    std::uint32_t pages_made() const override { return log_.pages(); }

    Result<EnginePage> page_again(std::uint32_t index, const cli::ReadCancelFlag& cancel) override {
        auto rows = log_.rows(
            index, [this](const git_oid& id) { return read_row(repo_.get(), &objects_, id, labels_); }, cancel);
        if (!rows) return std::unexpected(std::move(rows.error()));
        return EnginePage{std::move(*rows), done_ && index + 1 == log_.pages()};
    }

    void rest() override {
        if (index_) index_->rest();
        objects_.rest();
    }

private:
    std::unexpected<EngineError> cancelled() {
        reset();
        return fail(Cancelled{});
    }

    // The walk's working state goes; the instalments made stay readable.
    void reset() {
        done_ = true;
        index_.reset();
        queue_ = {};
        range_.reset();
        seen_.clear();
        indegree_.clear();
        ahead_.clear();
        std::deque<Node>().swap(to_read_);
        held_.clear();
        read_ahead_ = 0;
        std::vector<ExploreEntry>().swap(explore_);
    }

    Result<EnginePage> finish_with_error(std::vector<CommitRow> rows, EngineError error) {
        reset();
        if (rows.empty()) return fail(std::move(error));
        deferred_ = std::move(error);
        log_.end_page();
        return EnginePage{std::move(rows), true};
    }

    bool in_range(Node n) const { return !range_ || (n < range_->size() && (*range_)[n]); }

    std::uint32_t& indegree(Node n) { return indegree_.at(n, index_->count()); }
    std::uint32_t& seen(Node n) { return seen_.at(n, index_->count()); }

    Result<void> enqueue(Node n) {
        if (auto ok = index_->load(n); !ok) return ok;
        queue_.push({index_->time(n), seq_++, n});
        if (order_ == WalkOrder::Lazy) {
            // Those shown before read_ahead came to them need no counting.
            while (!to_read_.empty() && seen(to_read_.front()) == kShown) to_read_.pop_front();
            to_read_.push_back(n);
        }
        return {};
    }

    // The next commit to show. Lazy order breaks a tie of committer times
    // so that a parent never comes before a child of the same time (scripted
    // work, an am series: one time for many commits) and otherwise keeps the
    // queue's order, as git's log does; the commit-graph's levels would order
    // unrelated commits of one time as well, so they take no part. A commit
    // that has a child of its time counted ahead and not shown yet is held
    // until that child is shown, and the next one in the queue's order goes
    // first. Counting every child would read the whole history of that time
    // before the first row (git's order reads an instalment's worth); the
    // children are counted up to kLookahead commits ahead of the walk, so a
    // parent waits for a child that many commits of its time away, and a
    // longer run is shown in queue order.
    Result<QueueEntry> take_next(const cli::ReadCancelFlag& cancel) {
        for (std::uint32_t held = 1;; ++held) {
            if (held % kCancelEvery == 0 && cancel.load()) return fail(Cancelled{});
            if (queue_.empty()) release_first_held();
            QueueEntry top = queue_.top();
            queue_.pop();
            if (order_ != WalkOrder::Lazy) return top;
            if (tied(top))
                if (auto ok = read_ahead(cancel); !ok) return fail(std::move(ok.error()));
            if (children_ahead(top.node) == 0) return top;
            seen(top.node) = kHeld;
            held_.emplace(top.node, top);
        }
    }

    // Another commit of `top`'s time waits, or one is held.
    bool tied(const QueueEntry& top) const {
        if (!held_.empty()) return true;
        return !queue_.empty() && queue_.top().time == top.time;
    }

    std::uint32_t children_ahead(Node n) { return ahead(n) & ~kCounted; }
    std::uint32_t& ahead(Node n) { return ahead_.at(n, index_->count()); }

    // A parent of `child` that the lazy tie-break orders against it: in the
    // walk, of the same time and not shown yet.
    bool same_time_parent(Node child, Node p) {
        if (!in_range(p) || seen(p) == kShown) return false;
        // A parent that cannot be read is reported when the walk queues it.
        return index_->load(p) && index_->time(p) == index_->time(child);
    }

    // Counts the children of the same time of the commits met, in the order
    // met, until kLookahead counted commits are not shown yet.
    Result<void> read_ahead(const cli::ReadCancelFlag& cancel) {
        std::vector<Node>& parents = parents_scratch_;
        while (read_ahead_ < kLookahead && !to_read_.empty()) {
            if (++reads_ % kCancelEvery == 0 && cancel.load()) return fail(Cancelled{});
            const Node x = to_read_.front();
            to_read_.pop_front();
            if ((ahead(x) & kCounted) != 0 || seen(x) == kShown) continue;
            ahead(x) |= kCounted;
            ++read_ahead_;
            if (!index_->load(x) || !index_->parents(x, parents)) continue;
            for (Node p : parents)
                if (same_time_parent(x, p)) {
                    ++ahead(p);
                    to_read_.push_back(p);
                }
        }
        return {};
    }

    // `n` is shown: its parents counted by read_ahead have one child fewer
    // ahead, and a held one with none left goes back in the queue.
    void count_shown(Node n, const std::vector<Node>& parents) {
        if ((ahead(n) & kCounted) == 0) return;
        --read_ahead_;
        for (Node p : parents) {
            if (!same_time_parent(n, p) || children_ahead(p) == 0) continue;
            if ((--ahead(p) & ~kCounted) != 0 || seen(p) != kHeld) continue;
            auto it = held_.find(p);
            seen(p) = kQueued;
            queue_.push(it->second);
            held_.erase(it);
        }
    }

    // Only a history that loops (a damaged one) holds commits with none
    // queued: the one queued first goes on.
    void release_first_held() {
        auto first = std::min_element(held_.begin(), held_.end(),
                                      [](const auto& a, const auto& b) { return a.second.seq < b.second.seq; });
        seen(first->first) = kQueued;
        queue_.push(first->second);
        held_.erase(first);
    }

    Result<void> first_queue(const cli::ReadCancelFlag& cancel) {
        if (tips_.excluded) {
            if (cancel.load()) return fail(Cancelled{});
            auto set = refs::revwalk_for(repo_.get(), tips_.tips, *tips_.excluded, false);
            if (!set) return fail(set.error());
            range_.emplace();
            for (const git_oid& id : set->commits) {
                Node n = index_->node(id);
                grow(*range_, std::size_t(n) + 1, false, index_->count());
                (*range_)[n] = true;
            }
        }
        std::vector<Node> starts;
        for (const git_oid& tip : tips_.tips) {
            Node n = index_->node(tip);
            if (in_range(n)) starts.push_back(n);
        }
        if (order_ == WalkOrder::Lazy) {
            index_->expect(starts.size());
            for (Node n : starts) {
                if (seen(n) != kUnseen) continue;
                seen(n) = kQueued;
                if (auto ok = index_->load_unkept(n); !ok) return ok;
                if (auto ok = enqueue(n); !ok) return ok;
            }
            return {};
        }
        std::uint64_t depth = kInfiniteLevel;
        for (Node n : starts) {
            depth = std::min(depth, index_->level(n));
            if (indegree(n) != kAbsent) continue;
            indegree(n) = 0;
            explore_.push_back({index_->level(n), n});
            std::push_heap(explore_.begin(), explore_.end());
        }
        if (auto ok = explore_to(depth, cancel); !ok) return ok;
        for (Node n : starts)
            if (indegree(n) == 0)
                if (auto ok = enqueue(n); !ok) return ok;
        return {};
    }

    // Counts the children of every commit whose level is `depth` or more, so
    // that their in-degrees are final. Without levels (no commit-graph) every
    // commit is infinite and the first call counts the whole history.
    Result<void> explore_to(std::uint64_t depth, const cli::ReadCancelFlag& cancel) {
        while (!explore_.empty() && explore_.front().level >= depth) {
            std::pop_heap(explore_.begin(), explore_.end());
            Node n = explore_.back().node;
            explore_.pop_back();
            if (++pops_ % kCancelEvery == 0 && cancel.load()) return fail(Cancelled{});
            if (auto ok = index_->load(n); !ok) return ok;
            if (auto ok = index_->parents(n, parents_scratch_); !ok) return ok;
            for (Node p : parents_scratch_) {
                if (!in_range(p)) continue;
                std::uint32_t& count = indegree(p);
                if (count == kAbsent) {
                    count = 1;
                    explore_.push_back({index_->level(p), p});
                    std::push_heap(explore_.begin(), explore_.end());
                } else if (count != kEmitted) {
                    ++count;
                }
            }
        }
        return {};
    }

    Result<EnginePage> page_loop(const cli::ReadCancelFlag& cancel) {
        std::vector<CommitRow> rows;
        rows.reserve(page_size_);
        std::vector<Node> parents, ready;
        std::vector<std::string> visible;
        log_.begin_page(lanes_);
        for (std::uint64_t iteration = 1;; ++iteration) {
            if (iteration % kCancelEvery == 0 && cancel.load()) return cancelled();
            if (queue_.empty() && held_.empty()) break;
            auto next = take_next(cancel);
            if (!next) return cancelled();
            const Node n = next->node;
            const git_oid id = index_->oid(n);
            git2::Commit commit;
            RawCommit raw;
            const bool plain = read_plain(n, id, raw);
            if (!plain)
                if (int rc = git_commit_lookup(&commit.p, repo_.get(), &id); rc != 0)
                    return finish_with_error(std::move(rows), git2::object_error(oid_text(id), rc));
            const bool shown = !filter_ || (plain ? raw_matches(id, raw) : filter::matches(*filter_, commit.p));
            if (auto ok = index_->parents(n, parents); !ok) return finish_with_error(std::move(rows), ok.error());

            ready.clear();
            visible.clear();
            if (order_ == WalkOrder::DateTopo) {
                if (auto ok = release_date_topo(n, parents, shown, ready, visible, cancel); !ok) {
                    if (ok.error().is<Cancelled>()) return cancelled();
                    return finish_with_error(std::move(rows), ok.error());
                }
            } else {
                release_lazy(n, parents, shown, ready, visible);
            }

            if (shown) rows.push_back(placed_row(id, plain, raw, commit.p, visible));
            index_->forget_text(n);
            for (Node p : ready)
                if (auto ok = enqueue(p); !ok) return finish_with_error(std::move(rows), ok.error());
            if (rows.size() >= page_size_) break;
        }
        if (queue_.empty() && held_.empty()) reset();
        platform::log::event(kTarget, platform::log::Level::debug, "walk page",
                             {{"commits", rows.size()}, {"done", done_}});
        log_.end_page();
        return EnginePage{std::move(rows), done_};
    }

    // The commit's own text parsed, with its parents in raw_parents_, when it
    // is in the plain form; libgit2 reads the others (and reports their errors).
    bool read_plain(Node n, const git_oid& id, RawCommit& raw) {
        raw_parents_.clear();
        std::string_view kept = index_->text(n);
        if (!kept.empty()) return parse_raw_commit(kept, raw, raw_parents_);
        if (auto data = objects_.commit(id)) return parse_raw_commit(*data, raw, raw_parents_);
        return false;
    }

    // Date-topo: `n` is emitted; its parents' in-degrees are made final and
    // counted down, and those with no child left become `ready`.
    Result<void> release_date_topo(Node n, const std::vector<Node>& parents, bool shown, std::vector<Node>& ready,
                                   std::vector<std::string>& visible, const cli::ReadCancelFlag& cancel) {
        indegree(n) = kEmitted;
        std::uint64_t depth = kInfiniteLevel;
        for (Node p : parents)
            if (in_range(p)) depth = std::min(depth, index_->level(p));
        if (!parents.empty())
            if (auto ok = explore_to(depth, cancel); !ok) return ok;
        for (Node p : parents) {
            if (!in_range(p)) continue;
            std::uint32_t& count = indegree(p);
            if (count == kAbsent || count == kEmitted) continue;
            std::uint32_t before = count;
            if (count > 0) --count;
            if (before <= 1) ready.push_back(p);
            if (shown && !filter_) add_visible(visible, p);
        }
        return {};
    }

    // Lazy: `n` is emitted; its parents not seen before become `ready`.
    void release_lazy(Node n, const std::vector<Node>& parents, bool shown, std::vector<Node>& ready,
                      std::vector<std::string>& visible) {
        seen(n) = kShown;
        count_shown(n, parents);
        for (Node p : parents) {
            if (!in_range(p)) continue;
            std::uint32_t& state = seen(p);
            if (state == kShown) continue;
            if (state == kUnseen) {
                state = kQueued;
                ready.push_back(p);
            }
            if (shown && !filter_) add_visible(visible, p);
        }
    }

    // A shown commit's row; without a filter, with its lane and edges.
    CommitRow placed_row(const git_oid& id, bool plain, const RawCommit& raw, const git_commit* commit,
                         const std::vector<std::string>& visible) {
        CommitRow row = plain ? build_row(id, raw, raw_parents_, labels_) : build_row(commit, labels_);
        log_.add_row(id, visible);
        if (!filter_) {
            LanePlacement placed = assign_lane(lanes_, row.hash, visible);
            row.lane = placed.lane;
            row.edges = std::move(placed.edges);
            row.overflow = placed.overflow;
        }
        return row;
    }

    bool raw_matches(const git_oid& id, const RawCommit& raw) const {
        const std::string hash = filter_->text && filter_->text->could_be_hash() ? oid_text(id) : std::string();
        return filter::matches(*filter_, filter::CommitFacts{
                                             .commit_time = raw.committer.time,
                                             .author_name = raw.author.name,
                                             .author_email = raw.author.email,
                                             .raw_message = raw.message,
                                             .hash = hash,
                                         });
    }

    void add_visible(std::vector<std::string>& visible, Node p) {
        std::string hash = oid_text(index_->oid(p));
        if (std::find(visible.begin(), visible.end(), hash) == visible.end()) visible.push_back(std::move(hash));
    }

    // First: what the parts below point into is let go after them.
    std::shared_ptr<objects::MappedFiles> shared_;
    std::shared_ptr<objects::CommitTexts> texts_;
    OwnedRepo repo_;
    WalkOrder order_;
    std::uint32_t page_size_;
    std::optional<filter::CommitFilter> filter_;
    ScopeTips tips_;
    LabelMap labels_;
    std::unique_ptr<CommitIndex> index_;  // gone once the walk ends
    RawObjects objects_;
    std::vector<git_oid> raw_parents_;

    std::priority_queue<QueueEntry, std::vector<QueueEntry>, QueueLess> queue_;
    std::uint64_t seq_ = 0;
    LaneTable lanes_;
    std::optional<EngineError> deferred_;
    NodeCounts seen_;               // lazy: kUnseen, kQueued, kShown or kHeld
    NodeCounts indegree_;           // date-topo: children not yet emitted
    NodeCounts ahead_;              // lazy: children counted ahead and not shown, and kCounted
    std::deque<Node> to_read_;      // lazy: commits whose parents read_ahead has not counted, in the order met
    std::uint32_t read_ahead_ = 0;  // counted commits not shown yet
    std::unordered_map<Node, QueueEntry> held_;
    std::uint64_t reads_ = 0;
    std::vector<ExploreEntry> explore_;  // date-topo: commits whose parents are not counted yet
    std::optional<std::vector<bool>> range_;
    std::vector<Node> parents_scratch_;
    std::uint64_t pops_ = 0;
    bool started_ = false;
    bool done_ = false;
    PageLog log_;
};

}  // namespace

std::unique_ptr<WalkEngine> make_engine(OwnedRepo repo, WalkOrder order, std::uint32_t page_size,
                                        std::optional<filter::CommitFilter> filter, ScopeTips tips, LabelMap labels,
                                        bool use_graph, std::shared_ptr<objects::MappedFiles> shared,
                                        std::shared_ptr<objects::CommitTexts> texts) {
    return std::make_unique<Git2Walk>(std::move(repo), order, page_size, std::move(filter), std::move(tips),
                                      std::move(labels), use_graph, std::move(shared), std::move(texts));
}

Result<std::unique_ptr<WalkEngine>> start(const Repository& repository, const WalkRequest& request,
                                          const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "walk::start",
                             {{"order", order_name(request.order)}, {"page_size", request.page_size}});
    auto repo = refs::reopen_locked(repository);
    if (!repo) return fail(repo.error());
    auto refs = refs::walk_refs(repo->get(), request.scope, request.scope.index() <= 1, cancel);
    if (!refs) return fail(refs.error());
    std::optional<filter::CommitFilter> compiled;
    if (request.filter && filter::is_active(*request.filter)) compiled = filter::compile(*request.filter);
    return make_engine(std::move(*repo), request.order, request.page_size, std::move(compiled), std::move(refs->tips),
                       std::move(refs->labels), true, repository.mapped_files(), repository.commit_texts());
}

}  // namespace git_core::walk
