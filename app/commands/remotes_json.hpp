// The remote list as the page reads it.
#pragma once

#include "git_core/remotes/remote_list.hpp"
#include "shell/bridge/bridge.hpp"

#include <vector>

namespace app::commands {

// {"name", "fetchUrl", "pushUrl", "fetchedAt"} per remote, in list order.
shell::Json to_json(const std::vector<git_core::remotes::RemoteInfo>& remotes);

}  // namespace app::commands
