// The answer of the history operations as the page reads it; the stash's
// apply and pop and the pull answer it too.
#pragma once

#include "git_core/history/outcome.hpp"
#include "shell/bridge/bridge.hpp"

namespace app::commands {

// {"kind", "hash" (string or null), "conflicts" (array)}, then "warning"
// (string) only when git warned.
shell::Json to_json(const git_core::history::OperationOutcome& outcome);

}  // namespace app::commands
