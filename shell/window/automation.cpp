// WebDriver control (WebKitWebDriver), only when the shell is started with
// --automation: each session gets a window of its own, configured like the
// main one, whose web view the driver controls.
#include "shell/window/app_impl.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

namespace shell::detail {
namespace {

WebKitWebView* create_session_view(WebKitAutomationSession*, gpointer data) {
    auto& app = *static_cast<App::Impl*>(data);
    WindowConfig config = app.config.windows.empty() ? WindowConfig{} : app.config.windows.front();
    return open_window(app, config, /*automation_controlled=*/true);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& app = *static_cast<App::Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app.config.identity.library_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(app.config.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_session_view), data);
}

}  // namespace

void enable_automation(App::Impl& app) {
    webkit_web_context_set_automation_allowed(app.context, TRUE);
    g_signal_connect(app.context, "automation-started", G_CALLBACK(on_automation_started), &app);
}

}  // namespace shell::detail

namespace shell {

bool automation_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") return true;
    }
    return false;
}

}  // namespace shell
