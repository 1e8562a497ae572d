// Adds a linked worktree for a new branch, an existing local branch or a
// detached revision; a cancelled add is rolled back so that neither a
// half-made folder nor a registration stays behind.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/worktrees/worktrees.hpp"

#include <optional>
#include <string>
#include <variant>

namespace git_core::worktree_ops {

struct NewBranch {
    std::string name;
    std::string start;
    std::optional<bool> track;  // absent: git's default
};
struct ExistingBranch {
    std::string name;  // short name
};
struct DetachedAt {
    std::string rev;
};
using AddBranch = std::variant<NewBranch, ExistingBranch, DetachedAt>;

struct AddRequest {
    std::string path;
    AddBranch branch;
};

// The request's debug rendering for log fields.
std::string add_request_debug(const AddRequest& request);

// git's arguments after the main worktree's --git-dir argument.
cli::Args add_arguments(const AddRequest& request);

// Runs git's worktree add in the main worktree and answers the new row.
Result<worktrees::Worktree> add(const cli::GitProgram& git, const Repository& repo, const AddRequest& request,
                                const cli::CancelFlag& cancel);

}  // namespace git_core::worktree_ops
