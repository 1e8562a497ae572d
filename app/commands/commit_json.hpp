// What the commit box shows before a commit, as the page reads it.
#pragma once

#include "git_core/staging/commit_context.hpp"
#include "shell/bridge/bridge.hpp"

#include <string>

namespace app::commands {

// author, template, head, headMessage, unborn, headParents, operation,
// otherOperation, preparedMessage.
shell::Json to_json(const git_core::staging::CommitContext& c);
// The commit's answer: {hash} of the commit made.
shell::Json commit_made_json(std::string hash);

}  // namespace app::commands
