// The repository watcher's `repo:changed` event as the page reads it.
#pragma once

#include "app/watcher/loop.hpp"
#include "shell/bridge/bridge.hpp"

namespace app::watcher {

// {"repo", "kinds", "paths", "indexPaths" (null: all of the index),
// "conflictsChanged"}.
shell::Json to_json(const RepoChanged& event);

}  // namespace app::watcher
