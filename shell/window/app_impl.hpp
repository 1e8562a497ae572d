// The shell's internal state, shared by its parts (window, scheme, bridge,
// automation). Main thread only unless a member says otherwise.
#pragma once

#include "shell/window/app.hpp"
#include "shell/bridge/events.hpp"
#include "shell/bridge/outbox.hpp"
#include "shell/plugins/store_plugin.hpp"
#include "shell/plugins/updater_plugin.hpp"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace shell {

struct App::Impl {
    App* owner = nullptr;
    Config config;
    InvokeHandler invoke;
    std::map<std::string, PluginHandler, std::less<>> plugins;
    std::function<void(App&)> setup;
    bool automation = false;
    // Read at start: once an update is renamed over the file, /proc/self/exe
    // names the old one as deleted, and a restart must run the new one.
    std::string executable_path;
    // The program's settings folder (the store's files, the window's start background).
    std::filesystem::path config_folder;

    std::shared_ptr<detail::Outbox> outbox = std::make_shared<detail::Outbox>();
    std::shared_ptr<detail::EventHub> events = std::make_shared<detail::EventHub>(outbox);

    std::unique_ptr<detail::StorePlugin> store;
    std::unique_ptr<detail::UpdaterPlugin> updater;

    WebKitWebContext* context = nullptr;
    int open_windows = 0;
    std::atomic<int> exit_code{0};
};

namespace detail {

// What a web view's message handler needs; lives as long as its content manager.
struct PageBinding {
    App::Impl* app = nullptr;
    std::shared_ptr<Page> page;
    GtkWindow* window = nullptr;
};

// window.cpp: a shown window with its web view, registered with the bridge.
// `automation_controlled` views are made for a WebDriver session and load nothing.
WebKitWebView* open_window(App::Impl& app, const WindowConfig& config, bool automation_controlled);

// drag_drop.cpp: reports file drags over the view to its page.
void watch_file_drags(App::Impl& app, WebKitWebView* view, std::shared_ptr<Page> page);

// scheme.cpp: serves the embedded files under app://app/.
void register_app_scheme(App::Impl& app);

// page_extension.cpp: has WebKit load our extension into its page processes.
void install_page_extension(App::Impl& app);

// ipc_bridge.cpp: one message from a page's `ipc` handler.
void handle_page_message(PageBinding& binding, std::string_view text);

// automation.cpp: lets WebDriver sessions create windows.
void enable_automation(App::Impl& app);

// builtin_plugins.cpp: the plugins the shell answers itself; false when unknown.
bool handle_builtin_plugin(App::Impl& app, std::string_view area, PluginCall& call);
bool handle_process_plugin(App::Impl& app, PluginCall& call);  // process_plugin.cpp

}  // namespace detail
}  // namespace shell
