// What a repository is after a git that changes it was stopped part way, read
// afresh, so an answer after a cut says where the user now stands instead of
// only that something was stopped.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <string>
#include <string_view>

namespace git_core::branches {

// "git was stopped; the repository now has HEAD at <id> on main, a merge in
// progress, 2 paths in conflict, 1 path changed": HEAD (its branch, or
// detached, or no commit yet), the operation in progress, and the paths
// git's status counts as unmerged, changed and untracked (left out when
// status cannot be read). Never fails.
std::string state_after_stop(const cli::GitProgram& git, const Repository& repo);

// The same said of an operation stopped before a git that writes started:
// the repository is as it was, and nothing needs reading to say so.
inline constexpr std::string_view kStoppedBeforeGit = "git was not started; nothing changed in the repository";

// The same text from status's porcelain v2 output (with --branch), HEAD's id
// and the operation in progress; status empty when it could not be read.
std::string describe_state(std::string_view porcelain, const std::optional<std::string>& head,
                           std::string_view operation, bool status_read);

}  // namespace git_core::branches
