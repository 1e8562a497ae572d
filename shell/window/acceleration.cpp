/*
 * Picks how the web view draws and passes that on to WebKit through the environment. The user's
 * setting is tried first, then the device folder is searched, and prepare_painting acts on the
 * outcome.
 */
#include "shell/window/acceleration.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace shell {
namespace {

// A missing or unreadable folder sets the error code and counts as having no render node, where
// the overloads without one would throw.
bool has_render_node(std::string_view dri_folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace

// An unset or unrecognised setting, such as "on", falls through to the folder search.
Acceleration choose_acceleration(std::optional<std::string_view> setting, std::string_view dri_folder) {
    if (setting == "never") return Acceleration::never;
    if (setting == "always") return Acceleration::always;
    if (setting == "default") return Acceleration::webkit_default;
    return has_render_node(dri_folder) ? Acceleration::webkit_default : Acceleration::cpu_painting;
}

Acceleration acceleration_for_this_machine() {
    const char* setting = std::getenv("TALVORU_HARDWARE_ACCELERATION");
    return choose_acceleration(setting ? std::optional<std::string_view>(setting) : std::nullopt, "/dev/dri");
}

void prepare_painting(Acceleration choice) {
    // A value the user set for WebKit itself stands.
    if (choice == Acceleration::cpu_painting) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace shell
