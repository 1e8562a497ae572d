// Walk-scope tips: a scope turned into the commits a walk or a count starts
// from, read on a second libgit2 handle so the shared handle stays free, and
// the range commit set of a scope that hides a commit.
#pragma once

#include "git_core/repository/repository.hpp"
#include "git_core/walk/types.hpp"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace git_core::refs {

// One listed reference: full name, label shown on rows, commit it peels to.
struct RefTip {
    std::string name;
    std::optional<std::string> label;
    git_oid commit;
};

// A second handle on the repository, opened under the shared handle's lock.
Result<walk::OwnedRepo> reopen_locked(const Repository& handle);

// The label of a full reference name (none for notes and the like).
std::optional<std::string_view> label_of(std::string_view full_name);

// Every "refs/" reference that leads to a commit, in name order: its name as
// stored, whether it is symbolic, its commit and the commit's number (0 for
// the first commit met, then counting up; the same for every reference on
// it); `expect` first hears how many references there are.
Result<void> each_tip(git_repository* repo, const cli::ReadCancelFlag& cancel, bool strict,
                      const std::function<void(std::string_view, bool, const git_oid&, std::uint32_t)>& tip,
                      const std::function<void(std::size_t)>& expect = {});
// Every "refs/" reference that leads to a commit, sorted bytewise by name.
// Strict listings fail on a reference whose object cannot be read.
Result<std::vector<RefTip>> tip_commits(git_repository* repo, const cli::ReadCancelFlag& cancel, bool strict);
// HEAD's commit; nothing when HEAD is unborn or missing.
Result<std::optional<git_oid>> head_commit(git_repository* repo);

Result<walk::ScopeTips> scope_refs(git_repository* repo, const walk::WalkScope& scope, const std::vector<RefTip>& list,
                                   const std::optional<git_oid>& head, const cli::ReadCancelFlag& cancel);
// Reads its own reference list (strict for all and local) and HEAD.
Result<walk::ScopeTips> scope_tips(git_repository* repo, const walk::WalkScope& scope,
                                   const cli::ReadCancelFlag& cancel);

// HEAD first on its commit, then each listed label in list order.
walk::LabelMap label_map(const std::vector<RefTip>& list, const std::optional<git_oid>& head);

// What a walk starts from: the scope's tips and the labels of every
// reference, read strictly or leaving out a reference that cannot be read.
struct WalkRefs {
    walk::ScopeTips tips;
    walk::LabelMap labels;
};
Result<WalkRefs> walk_refs(git_repository* repo, const walk::WalkScope& scope, bool strict,
                           const cli::ReadCancelFlag& cancel);

inline constexpr std::size_t kRangeLimit = 100000;
struct RangeCommits {
    objects::OidSet commits;
    bool capped = false;
};
// The commits reachable from `tips` and not from `hidden`.
Result<RangeCommits> revwalk_for(git_repository* repo, const std::vector<git_oid>& tips, const git_oid& hidden,
                                 bool limited);

}  // namespace git_core::refs
