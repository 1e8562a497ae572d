// The worktree listing as the page reads it, each object's members in wire order.
#pragma once

#include "git_core/worktrees/worktrees.hpp"
#include "shell/bridge/bridge.hpp"

#include <vector>

namespace app::commands {

shell::Json to_json(const git_core::worktrees::Worktree& w);
shell::Json to_json(const std::vector<git_core::worktrees::Worktree>& rows);

}  // namespace app::commands
