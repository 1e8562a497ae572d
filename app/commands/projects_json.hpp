// The project commands' answers as the page reads them. A project itself is
// written by the index's own writer (repo_index/json.hpp), which the scan's
// events and the repository list share.
#pragma once

#include "repo_index/project_edits.hpp"
#include "repo_index/records.hpp"
#include "shell/bridge/bridge.hpp"

#include <optional>

namespace app::commands {

// The project, or null.
shell::Json to_json(const std::optional<repo_index::Project>& project);
// project_set_members' answer {project, removed}, or null.
shell::Json to_json(const std::optional<repo_index::MembersUpdate>& update);

}  // namespace app::commands
