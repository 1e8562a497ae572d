// Deleting a tag, answering the id it held so the page can offer to make it
// again.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <optional>
#include <string>

namespace git_core::branches {

// The direct target of refs/tags/NAME before "tag -d -- NAME" ran (the tag
// object for an annotated tag); nothing for a missing or symbolic reference.
// git's refusal wins over the id.
Result<std::optional<std::string>> tag_delete(const cli::GitProgram& git, const Repository& repo,
                                              const std::string& name, const cli::CancelFlag& cancel);

}  // namespace git_core::branches
