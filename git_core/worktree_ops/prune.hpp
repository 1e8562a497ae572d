// Has git drop the registrations of worktrees whose folders are gone, and
// answers which went: the folder the listing gave each, or its bare name.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <string>
#include <vector>

struct git_repository;

namespace git_core::worktree_ops {

// The folders (not links, not files) under `<common dir>/worktrees`, in the
// file system's order; none when that folder is absent.
Result<std::vector<std::string>> registered_names(git_repository* repo);

Result<std::vector<std::string>> prune(const cli::GitProgram& git, const Repository& repo,
                                       const cli::CancelFlag& cancel);

}  // namespace git_core::worktree_ops
