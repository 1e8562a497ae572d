// What the commit box shows before a commit, as the page reads it.
#pragma once

#include "git_core/staging/commit_context.hpp"
#include "shell/bridge/bridge.hpp"

namespace app::commands {

// author, template, head, headMessage, unborn, headParents, operation,
// otherOperation, preparedMessage.
shell::Json to_json(const git_core::staging::CommitContext& c);

}  // namespace app::commands
