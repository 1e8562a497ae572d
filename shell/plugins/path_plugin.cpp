/*
 * Answers a page's request for one of the user's standard folders by mapping its name to a GLib
 * lookup. Both a found folder and a rejected argument count as handled; only a different command
 * returns false.
 */
#include "shell/plugins/path_plugin.hpp"

#include "shell/bridge/args.hpp"

#include <glib.h>

namespace shell::detail {

std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool handle_path_plugin(PluginCall& call) {
    if (call.command != "resolve_directory") return false;
    auto directory = read_arg<std::string>(call.args, "directory", "plugin:path|resolve_directory");
    if (!directory) {
        call.responder->reject(directory.error());
        return true;
    }
    std::string name = *directory;
    // Matching ignores ASCII case, so "Home" and "home" are the same; the error text below keeps
    // the page's spelling.
    for (auto& c : name) c = static_cast<char>(g_ascii_tolower(c));
    // GLib owns the strings these lookups return, so they are not freed.
    const char* path = nullptr;
    if (name == "home") path = g_get_home_dir();
    else if (name == "config") path = g_get_user_config_dir();
    else if (name == "data") path = g_get_user_data_dir();
    else if (name == "cache") path = g_get_user_cache_dir();
    else if (name == "temp") path = g_get_tmp_dir();
    if (!path) {
        call.responder->reject(
            invalid_args_text("directory", "plugin:path|resolve_directory", "unknown directory " + *directory));
        return true;
    }
    // HOME="/home/me/" is common; the page cuts paths by this folder's length.
    call.responder->resolve(without_trailing_separators(path));
    return true;
}

}  // namespace shell::detail
