// A page's call of a plugin command and the handler that answers it.
#pragma once

#include "shell/bridge/bridge.hpp"

#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

// One call of a plugin command, "plugin:AREA|COMMAND".
struct PluginCall {
    std::string command;  // COMMAND, the part after "|"
    nlohmann::json args = nlohmann::json::object();
    std::shared_ptr<Responder> responder;
    // As in `InvokeRequest`: a channel argument of the page as a handle.
    std::function<std::shared_ptr<Channel>(const nlohmann::json&)> open_channel;
    std::string window_label;
    GtkWindow* window = nullptr;       // main thread only
    WebKitWebView* webview = nullptr;  // main thread only
};

// Answers true when it knows the command (and answered or took over the
// call); false rejects it with "Command {} not found".
using PluginHandler = std::function<bool(PluginCall&&)>;

}  // namespace shell
