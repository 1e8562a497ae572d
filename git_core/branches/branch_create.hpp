// Creating a local branch at a start revision, optionally tracking it and
// optionally switching to it at once.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <string>

namespace git_core::branches {

struct BranchCreate {
    std::string name;
    std::string start;  // a full "refs/remotes/..." name when tracked from a remote
    bool checkout = false;
    bool track = false;
};

// "branch [--track] -- NAME START" or "switch -c NAME [--track] -- START".
cli::Args branch_create_args(const BranchCreate& request);

// With tracking from a full remote-tracking name, the one remote that fetches
// it is looked up first, so a missing or ambiguous remote is refused in our
// words before git runs.
Result<void> branch_create(const cli::GitProgram& git, const Repository& repo, const BranchCreate& request,
                           const cli::CancelFlag& cancel);

}  // namespace git_core::branches
