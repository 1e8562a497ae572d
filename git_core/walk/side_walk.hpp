// The commits only on each side of two commits and their merge-base
// candidates, in one walk: both tips are painted down, newest first (by
// commit-graph generation, then commit time), until every commit still
// queued is reachable from both and, outside the graph, none of them seems
// by commit time to reach a commit marked by one side only. Reads git's
// commit-graph file when there is one and looks at the cancel flag every
// 1,024 commits.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/errors.hpp"
#include "git_core/walk/commit_index.hpp"

#include <git2/oid.h>

#include <cstdint>
#include <vector>

struct git_repository;

namespace git_core::walk {

struct SideWalk {
    std::uint64_t only_a = 0;
    std::uint64_t only_b = 0;
    // The first commits met from both sides: every merge base is among them
    // (with commit dates going backwards, an ancestor of one may be too);
    // none means unrelated histories.
    std::vector<git_oid> base_candidates;
};

// Walks pair after pair of one repository, keeping the commits it has read
// (and the pack and commit-graph files it opened) from one walk to the next.
class SideWalker {
public:
    // `shared`: the repository's mappings, read through and left for later walks.
    explicit SideWalker(git_repository* repo, objects::MappedFiles* shared = nullptr);
    Result<SideWalk> walk(const git_oid& a, const git_oid& b, const cli::ReadCancelFlag& cancel);
    // The commits read so far, for another walk of the same pair.
    walk::CommitIndex& index() { return index_; }

private:
    walk::CommitIndex index_;
    std::vector<std::uint8_t> flags_;  // all zero between walks
};

Result<SideWalk> walk_sides(git_repository* repo, const git_oid& a, const git_oid& b,
                            const cli::ReadCancelFlag& cancel);

}  // namespace git_core::walk
