// Bringing back the conflicts of resolved paths while the operation that
// caused them is still in progress: the unmerged index entries return and
// the work-tree file is rewritten, with conflict markers when both sides
// exist, else with the one side there is.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <string>
#include <vector>

namespace git_core::sides {

// Whether git still holds the sides of the operation in progress: a merge, a
// revert or a cherry-pick, or a rebase stopped with REBASE_HEAD.
bool sides_held(const Repository& repo);

// Paths still conflicted are left alone. The entries come back from the
// index's resolve-undo records ("checkout -m" for paths with both sides, also
// those the resolution deleted; the records themselves for the others), which
// serve all four operations alike. A path without a record held no conflict
// to bring back, and one whose place in the index another entry now takes
// cannot come back: neither is touched, and the first of them answers
// "conflict.gone" once everything else ran. The deadline stops the reads
// before the first write only: the writes run to their end.
Result<void> restore_conflicts(const cli::GitProgram& git, const Repository& repo,
                               const std::vector<std::string>& paths, const cli::CancelFlag& cancel);

}  // namespace git_core::sides
