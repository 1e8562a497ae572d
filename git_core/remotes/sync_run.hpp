// The one git run of fetch, push and pull that talks to a remote: standard
// error sorted line by line into progress (handed on at once) and a summary
// (the last 200 other lines), which is the error text when git fails.
#pragma once

#include "git_core/cli/command.hpp"
#include "git_core/cli/runner.hpp"
#include "git_core/cli/sync_line.hpp"
#include "git_core/repository/repository.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::remotes {

// Runs `args` in the repository root without a time limit of its own (the
// operation's deadline arrives through `cancel`), with git's "fd" and "ext"
// transports refused. Exit 0 answers the summary; any other end is git's
// failure for `args` with the summary as its text.
Result<std::vector<std::string>> run_sync(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                                          cli::Prompts prompts, cli::ProgressReceiver progress,
                                          const cli::CancelFlag& cancel);

// The refusal of a branch or tag name that would force the update ("+name").
std::string forcing_refusal(std::string_view name);

// A text argument's debug form for spans: Some("x") or None.
std::string optional_debug(const std::optional<std::string>& value);

}  // namespace git_core::remotes
