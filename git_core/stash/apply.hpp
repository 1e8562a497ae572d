// Bringing a stash entry's changes back into the working tree.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/history/outcome.hpp"

#include <string_view>
#include <vector>

namespace git_core::stash {

// Whether `after` holds a conflict (same path bytes and kind) that `before`
// does not.
bool has_new_conflict(const std::vector<sides::Conflict>& before, const std::vector<sides::Conflict>& after);

// "done" with HEAD, or "conflicts" with the whole list when git stopped on
// conflicts that were not there before; any other failure is git's.
Result<history::OperationOutcome> stash_apply(const cli::GitProgram& git, const Repository& repo, std::string_view hash,
                                              const cli::CancelFlag& cancel);

}  // namespace git_core::stash
