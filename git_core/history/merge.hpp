// Merging a revision into HEAD.
#pragma once

#include "git_core/history/outcome.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace git_core::history {

enum class MergeMode : std::uint8_t { default_mode, ff_only, no_ff };

// "Default", "FfOnly", "NoFf".
std::string_view merge_mode_debug(MergeMode mode);
// "merge [--ff-only | --no-ff] -- REV".
cli::Args merge_args(const std::string& rev, MergeMode mode);

// The revision must name a commit before git runs. After git: unmerged paths
// make "conflicts" even when git exited 0; HEAD unmoved is "up-to-date", HEAD
// at the merged commit itself "fast-forward", else "merged".
Result<OperationOutcome> merge(const cli::GitProgram& git, const Repository& repo, const std::string& rev,
                               MergeMode mode, const cli::CancelFlag& cancel);

}  // namespace git_core::history
