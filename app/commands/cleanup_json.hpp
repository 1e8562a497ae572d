// The clean-up's candidates and the outcomes of its deletions, as the page reads them.
#pragma once

#include "git_core/cleanup/candidates.hpp"
#include "git_core/cleanup/delete_branches.hpp"
#include "shell/bridge/bridge.hpp"

#include <vector>

namespace app::commands {

shell::Json to_json(const git_core::cleanup::CleanupCandidates& result);
shell::Json to_json(const std::vector<git_core::cleanup::DeleteOutcome>& outcomes);

}  // namespace app::commands
