// Resolving conflicted paths wholesale with one side's version: the index
// gets that side's entry as its only entry and the work tree its content;
// where that side has no version, the path leaves both.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::sides {

enum class Side : std::uint8_t { ours, theirs };

// "Ours", "Theirs".
std::string_view side_debug(Side side);

// Every path must be unmerged and no submodule, else nothing changes. Then,
// as one step sequence: the stage-0 records (update-index --index-info), the
// checkout of those paths, and the removal of the paths the side lacks.
Result<void> take_side(const cli::GitProgram& git, const Repository& repo, const std::vector<std::string>& paths,
                       Side side, const cli::CancelFlag& cancel);

}  // namespace git_core::sides
