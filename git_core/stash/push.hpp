// Saving the working tree's changes as a new stash entry.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <optional>
#include <string>
#include <vector>

namespace git_core::stash {

struct PushRequest {
    std::optional<std::string> message;  // git writes its own when absent
    bool include_untracked = false;
    std::vector<std::string> paths;  // empty: the whole working tree
};

// git's arguments for the request; the paths go on standard input.
cli::Args push_args(const PushRequest& request);
// Each path as a literal pathspec, NUL-terminated.
std::string push_pathspecs(const std::vector<std::string>& paths);

// True when a new entry was made, false when there was nothing to stash.
Result<bool> stash_push(const cli::GitProgram& git, const Repository& repo, const PushRequest& request,
                        const cli::CancelFlag& cancel);

}  // namespace git_core::stash
