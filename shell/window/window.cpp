#include "shell/window/acceleration.hpp"
#include "shell/window/app_impl.hpp"
#include "shell/bridge/ipc_script.hpp"
#include "shell/window/window_background.hpp"
#include "shell/bridge/log.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace shell::detail {
namespace {

constexpr const char* kHandlerName = "ipc";

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* binding = static_cast<PageBinding*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;  // the injected script always sends a JSON text
    gchar* text = jsc_value_to_string(value);
    handle_page_message(*binding, text);
    g_free(text);
}

// A content manager of its own per web view, so a message names its page.
WebKitUserContentManager* make_content_manager(PageBinding* binding) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string script(ipc_script());
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                           nullptr);
    webkit_user_content_manager_add_script(manager, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect_data(
        manager, "script-message-received::ipc", G_CALLBACK(on_script_message), binding,
        [](gpointer data, GClosure*) { delete static_cast<PageBinding*>(data); }, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(manager, kHandlerName);
    return manager;
}

void apply_acceleration(WebKitWebView* view) {
    const Acceleration choice = acceleration_for_this_machine();
    if (choice != Acceleration::never && choice != Acceleration::always) return;
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(view), choice == Acceleration::never ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                                          : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A committed load is a new document: what was meant for the old one is dropped.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Page*>(data)->start_generation();
}

// The page stays on the embedded front end: navigations elsewhere and new
// windows are refused (links to the outside go through the back end).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string_view uri = webkit_uri_request_get_uri(request);
    if (uri.starts_with("app://app/") || uri == "about:blank") return FALSE;
    shell::warn("refused a navigation to {}", uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

bool is_navigation_item(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return true;
        default: return false;
    }
}

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item) != FALSE; }

// The page answers right clicks itself and leaves the engine's menu to
// editable fields. Should the engine's menu come anyway, it keeps no way to
// navigate: Back or Reload would throw the page away with what the user typed.
// Separators left at an end or doubled go too; an empty menu does not show.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    for (guint at = webkit_context_menu_get_n_items(menu); at > 0; --at) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, at - 1);
        if (is_navigation_item(webkit_context_menu_item_get_stock_action(item))) {
            webkit_context_menu_remove(menu, item);
        }
    }
    bool previous_was_separator = true;
    for (guint at = 0; at < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, at);
        const bool separator = is_separator(item);
        if (separator && previous_was_separator) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        previous_was_separator = separator;
        ++at;
    }
    const guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0 && is_separator(webkit_context_menu_get_item_at_position(menu, count - 1))) {
        webkit_context_menu_remove(menu, webkit_context_menu_get_item_at_position(menu, count - 1));
    }
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void apply_window_config(GtkWindow* window, const WindowConfig& config) {
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = config.min_width;
        geometry.min_height = config.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_position(window, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_accept_focus(window, config.focus);
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
}

struct WindowClosed {
    App::Impl* app;
    std::shared_ptr<Page> page;
};

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* closed = static_cast<WindowClosed*>(data);
    closed->page->alive.store(false);
    closed->page->view = nullptr;
    if (--closed->app->open_windows == 0) gtk_main_quit();
}

}  // namespace

WebKitWebView* open_window(App::Impl& app, const WindowConfig& config, bool automation_controlled) {
    auto page = std::make_shared<Page>();
    page->window_label = config.label;

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    apply_window_config(window, config);

    auto* binding = new PageBinding{&app, page, window};
    WebKitUserContentManager* manager = make_content_manager(binding);
    // WebKitGTK binds no zoom keys of its own, so `zoom_hotkeys_enabled` false
    // needs nothing here; the page zooms through set_webview_zoom.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context, "user-content-manager",
                                              manager, "is-controlled-by-automation", automation_controlled, nullptr));
    g_object_unref(manager);
    apply_acceleration(view);
    // The page's background from the first frame, not the toolkit's grey or an unpainted black view.
    paint_background(window, view, start_background(app.config_folder));
    page->view = view;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), page.get());
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    // A close asked for by the page or by a WebDriver session closes the window.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    app.events->add_page(page);
    if (config.drag_drop_enabled) watch_file_drags(app, view, page);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    ++app.open_windows;
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(on_window_destroy), new WindowClosed{&app, page},
        [](gpointer data, GClosure*) { delete static_cast<WindowClosed*>(data); }, GConnectFlags(0));

    if (!automation_controlled) {
        const std::string uri = "app://app/" + config.url;
        webkit_web_view_load_uri(view, uri.c_str());
    }
    if (config.visible) gtk_widget_show_all(GTK_WIDGET(window));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return view;
}

}  // namespace shell::detail
