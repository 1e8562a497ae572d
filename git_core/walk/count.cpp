/*
 * Counts the commits a scope reaches, up to kCap. count() reopens the repository and hands it to
 * count_in(), which resolves the scope to tips. With an excluded commit the answer is the size of
 * the set revwalk_for returns; otherwise count_reachable walks the parents depth first, as the
 * order makes no difference to a count.
 */
#include "git_core/walk/count.hpp"

#include "git_core/walk/commit_index.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/walk/scope.hpp"
#include "platform/log.hpp"

#include <git2.h>

namespace git_core::count {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::count";

// Every commit reachable from the tips, each once, until the cap.
Result<CommitCount> count_reachable(git_repository* repo, const std::vector<git_oid>& tips,
                                    const cli::ReadCancelFlag& cancel, bool use_graph) {
    walk::CommitIndex index(repo, use_graph ? objects::CommitGraph::open(repo) : nullptr);
    std::vector<bool> met;
    std::vector<walk::Node> stack, parents;
    // Marks a node when it is pushed, not when it is popped, so a commit with several children
    // enters the stack once. Growing to index.count() or double the size keeps resizes few while
    // new nodes appear.
    auto meet = [&](walk::Node n) {
        if (met.size() <= n)
            met.resize(std::max<std::size_t>({std::size_t(n) + 1, met.size() * 2, index.count()}), false);
        if (met[n]) return false;
        met[n] = true;
        return true;
    };
    for (const git_oid& tip : tips) {
        walk::Node n = index.node(tip);
        if (meet(n)) stack.push_back(n);
    }
    std::uint32_t read = 0;
    while (!stack.empty()) {
        walk::Node n = stack.back();
        stack.pop_back();
        // Looked at before every 1000th commit, the first time with 999 read.
        if ((read + 1) % 1000 == 0 && cancel.load()) return fail(Cancelled{});
        if (auto ok = index.load(n); !ok) return fail(ok.error());
        if (auto ok = index.parents(n, parents); !ok) return fail(ok.error());
        for (walk::Node p : parents)
            if (meet(p)) stack.push_back(p);
        // The parents are pushed before this test, so a history of exactly kCap commits ends with
        // an empty stack and is not reported as capped.
        if (++read == kCap) return CommitCount{kCap, !stack.empty()};
    }
    return CommitCount{read, false};
}

}  // namespace

Result<CommitCount> count_in(git_repository* repo, const walk::WalkScope& scope, const cli::ReadCancelFlag& cancel,
                             bool use_graph) {
    auto tips = refs::scope_tips(repo, scope, cancel);
    if (!tips) return fail(tips.error());
    if (tips->excluded) {
        if (cancel.load()) return fail(Cancelled{});
        auto set = refs::revwalk_for(repo, tips->tips, *tips->excluded, true);
        if (!set) return fail(set.error());
        return CommitCount{static_cast<std::uint32_t>(set->commits.size()), set->capped};
    }
    return count_reachable(repo, tips->tips, cancel, use_graph);
}

Result<CommitCount> count(const Repository& repository, const walk::WalkScope& scope,
                          const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "count");
    auto repo = refs::reopen_locked(repository);
    if (!repo) return fail(repo.error());
    return count_in(repo->get(), scope, cancel);
}

}  // namespace git_core::count
