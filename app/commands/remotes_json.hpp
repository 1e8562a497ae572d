// The remote list and the instalments of fetch, pull and push as the page
// reads them.
#pragma once

#include "git_core/remotes/remote_list.hpp"
#include "shell/bridge/bridge.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace app::commands {

// {"name", "fetchUrl", "pushUrl", "fetchedAt"} per remote, in list order.
shell::Json to_json(const std::vector<git_core::remotes::RemoteInfo>& remotes);

// The SyncPage records of fetch, pull and push: {"kind": "progress", "line"}
// per line of git's progress, then {"kind": "result", "summary"} (fetch,
// push) or {"kind": "outcome", "outcome"} (pull).
shell::Json sync_progress(std::string_view line);
shell::Json sync_result(const std::vector<std::string>& summary);
shell::Json sync_outcome(shell::Json outcome);

}  // namespace app::commands
