// The path plugin ("plugin:path|resolve_directory"): the user's folders.
#pragma once

#include "shell/bridge/plugin_call.hpp"

#include <string>

namespace shell::detail {

// `path` without trailing separators; the root stays "/".
std::string without_trailing_separators(std::string path);

// resolve_directory {directory: "home" | "config" | "data" | "cache" | "temp"}
// answers the folder without a trailing separator. False for other commands.
bool handle_path_plugin(PluginCall& call);

}  // namespace shell::detail
