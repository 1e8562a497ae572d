// Creating a lightweight tag, or an annotated one when a message is given.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <optional>
#include <string>

namespace git_core::branches {

// "tag -- NAME REV", or "tag -a -m MESSAGE -- NAME REV" with the message as
// one argument, line breaks included.
cli::Args tag_create_args(const std::string& name, const std::string& rev, const std::optional<std::string>& message);

// Nothing is resolved here: git judges the revision and an existing tag.
Result<void> tag_create(const cli::GitProgram& git, const Repository& repo, const std::string& name,
                        const std::string& rev, const std::optional<std::string>& message,
                        const cli::CancelFlag& cancel);

}  // namespace git_core::branches
