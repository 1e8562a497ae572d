// Moving HEAD and the work tree to a local branch, or detaching HEAD at a
// revision. git decides everything: local changes, an operation in progress
// and unknown names come back as its refusal.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <string>
#include <variant>

namespace git_core::branches {

struct SwitchToBranch {
    std::string name;
};
struct SwitchDetached {
    std::string rev;
};
using SwitchTarget = std::variant<SwitchToBranch, SwitchDetached>;

// `Branch { name: "main" }` / `Detached { rev: "HEAD~1" }`, for log fields.
std::string switch_target_debug(const SwitchTarget& target);

// "switch -- NAME" or "switch --detach -- REV".
cli::Args switch_args(const SwitchTarget& target);

Result<void> switch_to(const cli::GitProgram& git, const Repository& repo, const SwitchTarget& target,
                       const cli::CancelFlag& cancel);

}  // namespace git_core::branches
