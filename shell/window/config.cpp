/*
 * Builds the configuration record that App::Builder takes: identity, main window, content security
 * policies, updater settings and access table. shell_context assembles it from fixed values and
 * the embedded files passed in. render later turns a policy into header text, adding the script
 * hashes of the page being served.
 */
#include "shell/window/config.hpp"

#include "shell/window/csp_hash.hpp"
#include "shell/bridge/ipc_script.hpp"

#include <utility>

namespace shell {
namespace {

constexpr std::string_view kIpcSources = "ipc: http://ipc.localhost";

ContentSecurityPolicy shipped_policy() {
    return {{
        {"base-uri", "'self'"},
        {"connect-src", std::string(kIpcSources)},
        {"default-src", "'self'"},
        {"font-src", "'self'"},
        {"form-action", "'none'"},
        {"frame-src", "'none'"},
        {"img-src", "'self' data:"},
        {"object-src", "'none'"},
        {"script-src", "'self'"},
        {"style-src", "'self' 'unsafe-inline'"},
    }};
}

ContentSecurityPolicy development_policy() {
    // Starts from the shipped policy, so the two differ only in connect-src, and a directive
    // changed there changes here as well.
    auto policy = shipped_policy();
    for (auto& directive : policy.directives) {
        if (directive.name == "connect-src") {
            // The leading space keeps these sources apart from the ones already in the list. The
            // port is the one in dev_url below, so the two must change together.
            directive.sources += " ws://localhost:1420 http://localhost:1420";
        }
    }
    return policy;
}

WindowConfig main_window() {
    WindowConfig window;
    window.label = "main";
    // Written without a leading slash, since build adds one when it checks that the page is
    // embedded.
    window.url = "index.html";
    window.title = "Talvoru";
    window.width = 1440;
    window.height = 900;
    window.min_width = 1024;
    window.min_height = 700;
    return window;
}

}  // namespace

std::string ContentSecurityPolicy::render(const std::vector<std::string_view>& script_hashes) const {
    std::string out;
    for (const auto& directive : directives) {
        // Puts the separator between directives only: "base-uri 'self'; connect-src ipc: ..." has
        // none at either end.
        if (!out.empty()) out += "; ";
        out += directive.name;
        out += ' ';
        out += directive.sources;
        // Hashes join this directive alone and already carry their quotes, giving for example
        // "script-src 'self' 'sha256-...'". A policy without script-src would drop them silently.
        if (directive.name == "script-src") {
            for (auto hash : script_hashes) {
                out += ' ';
                out += hash;
            }
        }
    }
    return out;
}

Config shell_context(EmbeddedAssets assets) {
    Config config;
    // Designated initialisers must follow the order in which Identity declares its fields.
    config.identity = {
        .product_name = "Talvoru",
        .version = TALVORU_VERSION,  // project() in CMakeLists.txt
        .identifier = "dev.talvoru.app",
        .package_name = "Talvoru",
        .description =
            "Desktop Git client for reading and reviewing large volumes of "
            "AI-generated code on standard Git",
        .library_name = "talvoru",
    };
    config.windows = {main_window()};
    config.csp = shipped_policy();
    config.dev_csp = development_policy();
    config.frontend_dist = "../dist";
    config.dev_url = "http://localhost:1420/";
    config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
    config.updater = {
        .pubkey =
            "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEIxM0YzMUQzMjQyQ0FGRUQKUldUd"
            "HJ5d2swekUvc2VHZFFVTG1DbkZ6aXlzZVdrZ25DMUZ6YmtTd2FablZiNlNkbWt4SU8rRHMK",
        .endpoints = {"https://github.com/talvoru/talvoru/releases/latest/download/latest.json",
                      "https://updates.talvoru.dev/latest.json"},
        .install_path = {},  // over the running executable
    };
    config.assets = std::move(assets);
    // Must come after the move above, which replaces the whole assets record and would overwrite a
    // hash set earlier. The hash is taken from the script text itself, so it follows any change to
    // ipc_script.
    config.assets.global_script_hash = csp_script_hash(ipc_script());
    // The label is the one main_window sets; renaming the window means changing both.
    config.access = {.window_labels = {"main"}, .commands = resolved_commands()};
    return config;
}

}  // namespace shell
