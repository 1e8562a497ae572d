// Resetting HEAD to a revision with git's reset in one of three modes.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace git_core::branches {

enum class ResetMode : std::uint8_t { soft, mixed, hard };

// "--soft", "--mixed", "--hard".
std::string_view reset_option(ResetMode mode);
// "Soft", "Mixed", "Hard".
std::string_view reset_mode_debug(ResetMode mode);

// The revision is resolved to its commit first, so git is given the commit the
// text named at that moment ("reset -q MODE ID --"); git judges the rest.
Result<void> reset(const cli::GitProgram& git, const Repository& repo, const std::string& rev, ResetMode mode,
                   const cli::CancelFlag& cancel);

}  // namespace git_core::branches
