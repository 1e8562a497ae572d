// The git commands' answer as the page reads it.
#pragma once

#include "git_core/cli/discovery.hpp"
#include "shell/bridge/bridge.hpp"

namespace app::commands {

// path, version. The path must be UTF-8: the handler refuses others first.
shell::Json to_json(const git_core::cli::GitInfo& info);

}  // namespace app::commands
