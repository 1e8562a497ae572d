// Readers of the clean-up commands' arguments: delete_branches' `branches`.
#pragma once

#include "app/args.hpp"
#include "git_core/cleanup/delete_branches.hpp"

#include <vector>

namespace app::commands {

// A list of {"name", "tip", "worktree"} ("worktree" null or left out: none).
Read<std::vector<git_core::cleanup::BranchToDelete>> read_branches(const nlohmann::json& v);

}  // namespace app::commands
