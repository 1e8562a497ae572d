// Deletes the branches picked from the clean-up, one after the other, each
// only while it still points at the tip that was shown, its linked worktree
// removed first. Every branch gets its own outcome; nothing fails the whole.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::cleanup {

struct BranchToDelete {
    std::string name;
    std::string tip;                      // full id as listed
    std::optional<std::string> worktree;  // absolute folder of its linked worktree
};

enum class StayReason { moved, missing, worktree_moved, worktree, failed, stopped };
std::string_view stay_reason_text(StayReason r);

struct DeleteOutcome {
    std::string name;
    bool deleted = false;
    std::optional<StayReason> reason;
    std::optional<std::string> message;  // for "worktree" and "failed"
    bool worktree_removed = false;
};

// The operation's flag is read before each branch and, for the last time,
// before the branch's first write (its worktree's removal, else its
// deletion): a branch whose write has begun runs to its end and the answer
// waits for it, however late, saying what git did; a branch not reached
// reads "stopped".
Result<std::vector<DeleteOutcome>> delete_branches(const cli::GitProgram& git, const Repository& repo,
                                                   const std::vector<BranchToDelete>& branches,
                                                   const cli::CancelFlag& cancel);

// git's trimmed error output for a git failure, else the error's message.
std::string outcome_message(const EngineError& error);

}  // namespace git_core::cleanup
