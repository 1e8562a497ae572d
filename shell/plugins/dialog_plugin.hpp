// The dialog plugin ("plugin:dialog|open", "save", "message").
#pragma once

#include "shell/bridge/plugin_call.hpp"

namespace shell::detail {

bool handle_dialog_plugin(PluginCall& call);

}  // namespace shell::detail
