// Moving a detached HEAD, or the branch HEAD is on, from one commit to
// another: the undo and redo of the latest commit. A compare-and-swap on the
// reference with git's update-ref; the index and the work tree stay as they
// are, so an undone commit's changes stay staged.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <optional>
#include <string>

namespace git_core::branches {

struct HeadMove {
    std::string from;                   // where the page saw HEAD
    std::string to;                     // the commit wanted
    std::optional<std::string> branch;  // "refs/heads/..." when HEAD was on a branch
};

// The operation text of libgit2's repository state ("a merge is in progress"),
// nothing for no operation.
std::optional<std::string> hold_reason(int repository_state);

// Refuses with "HEAD is held" while an operation, a sequencer to-do list or
// index conflicts hold HEAD, and with "HEAD moved" when HEAD is not as the
// page saw it (also when update-ref lost a race). Then writes the reflog
// entry "reset: moving to TO" and ORIG_HEAD (a failure there only warns).
Result<void> move_head(const cli::GitProgram& git, const Repository& repo, const HeadMove& move,
                       const cli::CancelFlag& cancel);

}  // namespace git_core::branches
