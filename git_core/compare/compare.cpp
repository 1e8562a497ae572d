/*
 * Answers how revision a relates to revision b. compare turns both into commit ids, then runs
 * count_on on a second repository handle, which counts the commits of each side and settles the
 * merge base. The ids and counts that come back decide the relation. A cancel, an unreadable base
 * commit or histories with nothing in common end the run with an error instead of a partial
 * answer.
 */
#include "git_core/compare/compare.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/reopen.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/walk/merge_bases.hpp"
#include "git_core/walk/side_walk.hpp"
#include "platform/log.hpp"

namespace git_core::compare {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::compare";

struct Counted {
    git_oid base;
    std::int64_t base_time = 0;
    walk::SideWalk sides;
};

// On a handle other than the main one: the walk, then the merge base (the
// remembered one for this exact pair, the walk's single candidate, or git's
// choice among several) and its commit time.
Result<Counted> count_on(git_repository* counting, const Repository& repo, const resolve::Pair& r, std::string_view a,
                         std::string_view b, const cli::ReadCancelFlag& cancel) {
    // Kept beyond the walk because walk::merge_base below reads the index it holds.
    walk::SideWalker walker(counting);
    auto sides = walker.walk(r.a, r.b, cancel);
    if (!sides) return fail(std::move(sides.error()));
    Counted out{{}, 0, std::move(*sides)};
    auto remembered = repo.remembered_merge_base();
    // The order of the pair counts: a base remembered for (a, b) is not used for (b, a).
    if (remembered && git_oid_equal(&remembered->a, &r.a) && git_oid_equal(&remembered->b, &r.b)) {
        out.base = remembered->base;
    } else if (out.sides.base_candidates.empty()) {
        // No candidate means the walk found no commit that both sides reach.
        return fail(UnrelatedHistories{std::string(a), std::string(b)});
    } else if (out.sides.base_candidates.size() == 1) {
        out.base = out.sides.base_candidates.front();
        repo.remember_merge_base({r.a, r.b, out.base});
    } else {
        auto base = walk::merge_base(repo, walker.index(), r, a, b, cancel);
        if (!base) return fail(std::move(base.error()));
        out.base = *base;
    }
    git2::Commit commit;
    if (int rc = git_commit_lookup(commit.out(), counting, &out.base); rc != 0)
        return fail(resolve::object_failure(counting, out.base, Git2Failure::last(rc)));
    out.base_time = git_commit_time(commit.get());
    return out;
}

}  // namespace

std::string_view relation_text(Relation r) {
    switch (r) {
        case Relation::same: return "same";
        case Relation::fast_forward: return "fast-forward";
        case Relation::up_to_date: return "up-to-date";
        case Relation::diverged: return "diverged";
    }
    // Reached only by a value outside the four enumerators.
    return "diverged";
}

Result<Comparison> compare(const Repository& repo, std::string_view a, std::string_view b,
                           const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "compare", {{"a", std::string(a)}, {"b", std::string(b)}});
    if (cancel.load()) return fail(Cancelled{});
    auto resolved = resolve::pair(repo, a, b);
    if (!resolved) return fail(std::move(resolved.error()));
    // Asked again so that a cancel during resolving does not start the walk.
    if (cancel.load()) return fail(Cancelled{});
    auto counted = on_second_handle(repo, resolved->where, [&](git_repository* counting) {
        return count_on(counting, repo, *resolved, a, b, cancel);
    });
    if (!counted) return fail(std::move(counted.error()));

    Comparison c;
    c.a = {std::string(a), oid_text(resolved->a)};
    c.b = {std::string(b), oid_text(resolved->b)};
    c.base_hash = oid_text(counted->base);
    c.base_time = counted->base_time;
    c.only_in_a = counted->sides.only_a;
    c.only_in_b = counted->sides.only_b;
    // Equality goes first, since equal commits also have both counts at 0 and would read as
    // fast-forward. With 0 commits only in a and 3 only in b, a can simply move to b, so the
    // answer is fast-forward; 2 and 0 give up-to-date, 2 and 3 diverged.
    if (git_oid_equal(&resolved->a, &resolved->b)) c.relation = Relation::same;
    else if (c.only_in_a == 0) c.relation = Relation::fast_forward;
    else if (c.only_in_b == 0) c.relation = Relation::up_to_date;
    else c.relation = Relation::diverged;
    return c;
}

}  // namespace git_core::compare
