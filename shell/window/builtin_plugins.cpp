// Plugin commands the shell answers itself: the window's theme and size
// queries, the webview's zoom and garbage collection, the application's
// identity and home folders.
#include "shell/window/app_impl.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/dialog_plugin.hpp"
#include "shell/plugins/path_plugin.hpp"
#include "shell/web_process/page_messages.hpp"
#include "shell/window/window_background.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::detail {
namespace {

// The theme value of set_theme: "light", "dark", or null to follow the system.
bool set_theme(PluginCall& call) {
    // Read once, on the first call, before this function has changed the setting. Later calls
    // overwrite the same GTK property, so without this saved value a null theme could not go back
    // to what the system had asked for.
    static const gboolean system_prefers_dark = [] {
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark;
    }();
    const auto& args = call.args;
    // A missing value and an explicit null both become JSON null here, which keeps the system's
    // preference. The contains check has to come first, because indexing a const JSON object with
    // an absent key is undefined.
    const auto value = args.is_object() && args.contains("value") ? args["value"] : nlohmann::json();
    gboolean dark = system_prefers_dark;
    if (value.is_string()) {
        dark = value.get<std::string>() == "dark";
    } else if (!value.is_null()) {
        call.responder->reject(
            invalid_args_text("value", "plugin:window|set_theme", "expected \"light\", \"dark\" or null"));
        // True means that the call has been answered, and a rejection is an answer too. The other
        // command functions here keep the same rule.
        return true;
    }
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    call.responder->resolve(nullptr);
    return true;
}

// set_background {value: CSS colour}: what the window shows where the page has
// not painted yet, now and from the next start on.
bool set_background(App::Impl& app, PluginCall& call) {
    const auto& args = call.args;
    // Unlike in set_theme, a missing value is an error here: it becomes null, which fails the
    // string test below.
    const auto value = args.is_object() && args.contains("value") ? args["value"] : nlohmann::json();
    // The string test guards the get call, which would throw for another JSON type.
    if (!value.is_string() || !paint_background(call.window, call.webview, value.get<std::string>())) {
        call.responder->reject(invalid_args_text("value", "plugin:window|set_background", "expected a CSS colour"));
        return true;
    }
    // Reached only once the colour has been painted, so a refused value does not get into the
    // settings folder.
    save_background(app.config_folder, value.get<std::string>());
    call.responder->resolve(nullptr);
    return true;
}

// Reads the same GTK property that set_theme writes, so it reports the theme in force, whether the
// page or the system chose it.
std::string current_theme() {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "dark" : "light";
}

// GTK measures in logical pixels and the page is given device pixels, so both sides are multiplied
// by the scale factor: 1440 by 900 at scale 2 is reported as 2880 by 1800.
Json physical_size(GtkWindow* window, bool outer) {
    int width = 0;
    int height = 0;
    // The frame extents include the window manager's decorations, but they need a GdkWindow, which
    // exists only once the widget is realized. Before that the outer size falls back to the inner
    // one.
    if (outer && gtk_widget_get_window(GTK_WIDGET(window))) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &frame);
        width = frame.width;
        height = frame.height;
    } else {
        gtk_window_get_size(window, &width, &height);
    }
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return {{"width", width * scale}, {"height", height * scale}};
}

bool window_command(App::Impl& app, PluginCall& call) {
    GtkWindow* window = call.window;
    const auto& cmd = call.command;
    auto& out = *call.responder;
    // A window that is not realized has no GdkWindow to ask; the zero state then makes
    // is_fullscreen and is_minimized answer false.
    const auto state = gtk_widget_get_window(GTK_WIDGET(window))
                           ? gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(window)))
                           : GdkWindowState(0);
    if (cmd == "set_theme") return set_theme(call);
    if (cmd == "set_background") return set_background(app, call);
    if (cmd == "theme") out.resolve(current_theme());
    else if (cmd == "title") out.resolve(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
    else if (cmd == "scale_factor") out.resolve(gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    else if (cmd == "inner_size") out.resolve(physical_size(window, false));
    else if (cmd == "outer_size") out.resolve(physical_size(window, true));
    else if (cmd == "is_maximized") out.resolve(gtk_window_is_maximized(window) != FALSE);
    else if (cmd == "is_fullscreen") out.resolve((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    else if (cmd == "is_minimized") out.resolve((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    else if (cmd == "is_focused") out.resolve(gtk_window_is_active(window) != FALSE);
    else if (cmd == "is_visible") out.resolve(gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE);
    else if (cmd == "is_resizable") out.resolve(gtk_window_get_resizable(window) != FALSE);
    else if (cmd == "is_decorated") out.resolve(gtk_window_get_decorated(window) != FALSE);
    else if (cmd == "internal_toggle_maximize") {
        if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
        else gtk_window_maximize(window);
        // GTK only passes the request on to the window manager, so this answer can arrive before
        // the window has changed its size.
        out.resolve(nullptr);
    } else {
        // The responder has not been used at this point, so the call is still open for the caller
        // to answer.
        return false;
    }
    return true;
}

bool webview_command(PluginCall& call) {
    if (call.command == "release_memory") {
        // Our extension in the page's process does it (web_process/extension.cpp).
        webkit_web_view_send_message_to_page(call.webview, webkit_user_message_new(release_memory_message, nullptr),
                                             nullptr, nullptr, nullptr);
        // The message is sent without a callback, so this says that the request went out, not that
        // the memory has been released.
        call.responder->resolve(nullptr);
        return true;
    }
    if (call.command != "set_webview_zoom") return false;
    const auto& args = call.args;
    if (!args.is_object() || !args.contains("value") || !args["value"].is_number()) {
        call.responder->reject(invalid_args_text("value", "plugin:webview|set_webview_zoom", "expected a number"));
        return true;
    }
    const double zoom = args["value"].get<double>();
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers;
    // "zoom <= 0" would let NaN through.
    if (!(zoom > 0)) {
        call.responder->reject(
            invalid_args_text("value", "plugin:webview|set_webview_zoom", "the zoom must be positive"));
        return true;
    }
    webkit_web_view_set_zoom_level(call.webview, zoom);
    call.responder->resolve(nullptr);
    return true;
}

bool app_command(App::Impl& app, PluginCall& call) {
    const auto& id = app.config.identity;
    const auto& cmd = call.command;
    auto& out = *call.responder;
    if (cmd == "version") out.resolve(id.version);
    else if (cmd == "name") out.resolve(id.product_name);
    else if (cmd == "identifier") out.resolve(id.identifier);
    else if (cmd == "shell_version") {
        // These functions report the WebKit library loaded at run time, which can differ from the
        // one the program was built against.
        out.resolve(fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                                webkit_get_micro_version()));
    } else if (cmd == "supports_multiple_windows") out.resolve(false);
    else return false;
    return true;
}

}  // namespace

// Routes a call to its area's handler. False means that neither the area nor the command was
// recognised and nothing has been answered; true covers resolved and rejected calls alike.
bool handle_builtin_plugin(App::Impl& app, std::string_view area, PluginCall& call) {
    if (area == "window") return window_command(app, call);
    if (area == "webview") return webview_command(call);
    if (area == "app") return app_command(app, call);
    if (area == "path") return handle_path_plugin(call);
    // App::Builder::build creates the store before any window opens. Without one, the call counts
    // as unknown.
    if (area == "store") return app.store && app.store->handle(call);
    if (area == "dialog") return handle_dialog_plugin(call);
    if (area == "updater") return app.updater && app.updater->handle(call);
    if (area == "resources" && call.command == "close") {
        // The updater is the one owner of resources asked here, so an id it does not hold is
        // rejected as invalid. If rid cannot be read as an integer, the text from read_arg becomes
        // the rejection.
        auto rid = read_arg<int64_t>(call.args, "rid", "plugin:resources|close");
        if (!rid) call.responder->reject(rid.error());
        else if (app.updater && app.updater->close(*rid)) call.responder->resolve(nullptr);
        else call.responder->reject(fmt::format("resource id {} is invalid", *rid));
        return true;
    }
    if (area == "process") return handle_process_plugin(app, call);
    return false;
}

}  // namespace shell::detail
