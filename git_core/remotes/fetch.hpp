// Fetch from one remote or from all of them, optionally pruning
// remote-tracking branches whose branch the remote no longer has.
#pragma once

#include "git_core/remotes/sync_run.hpp"

namespace git_core::remotes {

// "fetch", "--progress", ["--prune"], then "--all" or "--" and the remote.
cli::Args fetch_args(const std::optional<std::string>& remote, bool prune);

// Answers git's summary lines.
Result<std::vector<std::string>> fetch(const cli::GitProgram& git, const Repository& repo,
                                       const std::optional<std::string>& remote, bool prune, cli::Prompts prompts,
                                       cli::ProgressReceiver progress, const cli::CancelFlag& cancel);

}  // namespace git_core::remotes
