// Removing a stash entry, named by its commit hash.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace git_core::stash {

// "stash@{N}".
std::string stash_ref(std::size_t position);

// The position at which git's own stash list names `hash`. git's count can
// differ from ours when the reflog holds entries with time 0, so the
// position is confirmed with git before anything is dropped; stash.not_found
// when git's list does not hold the commit.
Result<std::size_t> confirmed_position(const cli::GitProgram& git, const Repository& repo, std::string_view hash,
                                       const cli::ReadCancelFlag& cancel);

Result<void> stash_drop(const cli::GitProgram& git, const Repository& repo, std::string_view hash,
                        const cli::CancelFlag& cancel);

}  // namespace git_core::stash
