// The access table: which shell and plugin commands the page may call.
#include "shell/bridge/access.hpp"

#include <algorithm>

namespace shell {
namespace {

// Appends one entry for each name, so area "store" with command "get" gives "plugin:store|get".
// Names must be spelled exactly as they reach AccessTable::allows, which compares whole strings
// and knows no wildcard or prefix.
void add_area(std::vector<std::string>& out, std::string_view area, std::initializer_list<std::string_view> commands) {
    for (auto command : commands) {
        out.push_back("plugin:" + std::string(area) + "|" + std::string(command));
    }
}

}  // namespace

// Builds a fresh list on each call, area by area. The order of entries carries no meaning, since
// the lookup in AccessTable::allows is a plain search; a command absent from the list it searches
// is refused.
std::vector<std::string> resolved_commands() {
    std::vector<std::string> out;
    // Room for the whole list at once: 14 + 3 + 4 + 1 + 30 + 6 + 8 + 4 + 8 + 5 + 22 + 12 + 1 = 118
    // entries. Another count would still work, at the cost of a reallocation or some spare room.
    out.reserve(118);
    add_area(out, "store",
             {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries",
              "length", "reload", "save"});
    add_area(out, "dialog", {"message", "open", "save"});
    add_area(out, "updater", {"check", "download", "install", "download_and_install"});
    add_area(out, "process", {"restart"});
    add_area(out, "window", {"get_all_windows",    "scale_factor",
                             "inner_position",     "outer_position",
                             "inner_size",         "outer_size",
                             "is_fullscreen",      "is_minimized",
                             "is_maximized",       "is_focused",
                             "is_decorated",       "is_resizable",
                             "is_maximizable",     "is_minimizable",
                             "is_closable",        "is_visible",
                             "is_enabled",         "title",
                             "current_monitor",    "primary_monitor",
                             "monitor_from_point", "available_monitors",
                             "cursor_position",    "theme",
                             "is_always_on_top",   "activity_name",
                             "scene_identifier",   "internal_toggle_maximize",
                             "set_theme",          "set_background"});
    add_area(out, "webview",
             {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools", "set_webview_zoom",
              "release_memory"});
    add_area(out, "app",
             {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener",
              "supports_multiple_windows", "shell_version"});
    add_area(out, "event", {"listen", "unlisten", "emit", "emit_to"});
    add_area(out, "path",
             {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"});
    add_area(out, "image", {"new", "from_bytes", "from_path", "rgba", "size"});
    // Here set_as_window_menu and set_as_windows_menu are two separate entries that differ by one
    // letter; neither grants the other.
    add_area(out, "menu",
             {"new",
              "append",
              "prepend",
              "insert",
              "remove",
              "remove_at",
              "items",
              "get",
              "popup",
              "create_default",
              "set_as_app_menu",
              "set_as_window_menu",
              "text",
              "set_text",
              "is_enabled",
              "set_enabled",
              "set_accelerator",
              "set_as_windows_menu",
              "set_as_help_menu",
              "is_checked",
              "set_checked",
              "set_icon"});
    // Names such as new and set_icon also occur under menu. The area in the prefix keeps them
    // apart, so a grant in one area says nothing about the other.
    add_area(out, "tray",
             {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
              "set_icon_folder", "set_icon_as_template", "set_menu_on_left_click", "set_menu_on_right_click"});
    add_area(out, "resources", {"close"});
    return out;
}

// Label and command must each equal an entry exactly, case included, and an empty list on either
// side refuses every call. The two lists are independent: each listed window may call each listed
// command, so a command cannot be granted to just one of several windows.
bool AccessTable::allows(std::string_view window_label, std::string_view command) const {
    const bool window_granted = std::find(window_labels.begin(), window_labels.end(), window_label) !=
                                window_labels.end();
    return window_granted && std::find(commands.begin(), commands.end(), command) != commands.end();
}

}  // namespace shell
