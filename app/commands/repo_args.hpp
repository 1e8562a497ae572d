// Readers of the repository commands' arguments: status's `options`.
#pragma once

#include "app/args.hpp"
#include "git_core/status/status.hpp"

namespace app::commands {

// An object with the three flags, or the three as an array.
Read<git_core::status::StatusOptions> read_status_options(const nlohmann::json& v);

}  // namespace app::commands
