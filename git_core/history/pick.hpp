// Cherry-picking or reverting a list of commits, in the user's order.
#pragma once

#include "git_core/history/outcome.hpp"

#include <string>
#include <vector>

namespace git_core::history {

// "cherry-pick REV..." and "revert --no-edit REV...": the revisions follow
// the verb (the argument rules keep a leading dash out of them). "done" with
// the new HEAD, or "conflicts" where git stopped.
Result<OperationOutcome> cherry_pick(const cli::GitProgram& git, const Repository& repo,
                                     const std::vector<std::string>& revs, const cli::CancelFlag& cancel);
Result<OperationOutcome> revert(const cli::GitProgram& git, const Repository& repo,
                                const std::vector<std::string>& revs, const cli::CancelFlag& cancel);

}  // namespace git_core::history
