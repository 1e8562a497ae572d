// Setting or clearing a local branch's upstream.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <optional>
#include <string>

namespace git_core::branches {

// "branch --set-upstream-to=UPSTREAM -- BRANCH"; without an upstream
// "branch --unset-upstream -- BRANCH". The upstream travels inside its
// option's argument, so it can never be read as an option of its own.
cli::Args set_upstream_args(const std::string& branch, const std::optional<std::string>& upstream);

Result<void> set_upstream(const cli::GitProgram& git, const Repository& repo, const std::string& branch,
                          const std::optional<std::string>& upstream, const cli::CancelFlag& cancel);

}  // namespace git_core::branches
