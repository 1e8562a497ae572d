// Applying a stash entry and removing it once it went in cleanly.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/history/outcome.hpp"

#include <string_view>

namespace git_core::stash {

// The apply's outcome; a stop on conflicts keeps the entry. An entry that
// vanished before the drop is no error: the changes are in.
Result<history::OperationOutcome> stash_pop(const cli::GitProgram& git, const Repository& repo, std::string_view hash,
                                            const cli::CancelFlag& cancel);

}  // namespace git_core::stash
