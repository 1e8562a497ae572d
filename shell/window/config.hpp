// The shell configuration record: fixed at build time, read-only at run time.
#pragma once

#include "shell/bridge/access.hpp"
#include "shell/plugins/updater_settings.hpp"
#include "shell/window/assets.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::string description;
    std::string library_name;
};

struct WindowConfig {
    std::string label;
    std::string url;  // page path inside the embedded files
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    bool fullscreen = false;
    bool maximized = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
};

struct CspDirective {
    std::string name;
    std::string sources;
};

struct ContentSecurityPolicy {
    std::vector<CspDirective> directives;
    // The header value; `script_hashes` join the script-src list.
    std::string render(const std::vector<std::string_view>& script_hashes = {}) const;
};

struct Config {
    Identity identity;
    std::vector<WindowConfig> windows;
    ContentSecurityPolicy csp;
    ContentSecurityPolicy dev_csp;
    std::string frontend_dist;
    std::string dev_url;
    std::vector<std::string> icons;
    UpdaterSettings updater;
    EmbeddedAssets assets;
    AccessTable access;
};

// The program's configuration record over the embedded front end.
Config shell_context(EmbeddedAssets assets);

}  // namespace shell
