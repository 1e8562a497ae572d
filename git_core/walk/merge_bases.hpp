// The merge bases of two commits, found as git finds them: both painted down
// to their common commits (by corrected commit date when the commit-graph
// holds them, else by commit time), those that reach another dropped, the
// rest newest first. The first is `git merge-base`'s answer, all of them
// `git merge-base --all`'s. Reads the walk's commit index (the commit-graph
// when there is one) and looks at the cancel flag every 1,024 commits.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/errors.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/walk/commit_index.hpp"

#include <git2/oid.h>

#include <string_view>
#include <vector>

namespace git_core::walk {

// None for unrelated histories.
Result<std::vector<git_oid>> merge_bases(CommitIndex& index, const git_oid& a, const git_oid& b,
                                         const cli::ReadCancelFlag& cancel);

// `git merge-base`'s answer for two resolved revisions of an open repository,
// through the handle's one-pair memory; found on a handle other than the one
// behind its lock (repository/reopen.hpp), so that no other read of the
// repository waits on it. `a` and `b` name the revisions in the error of
// unrelated histories.
Result<git_oid> merge_base(const Repository& repo, const resolve::Pair& pair, std::string_view a, std::string_view b,
                           const cli::ReadCancelFlag& cancel);
// The same on a handle the caller holds, whose commit index it passes.
Result<git_oid> merge_base(const Repository& repo, CommitIndex& index, const resolve::Pair& pair, std::string_view a,
                           std::string_view b, const cli::ReadCancelFlag& cancel);

}  // namespace git_core::walk
