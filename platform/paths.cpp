/*
 * Works out the data, log and configuration folders from the environment anew at each call, and
 * normalises paths. The three folder functions go through base(), which prefers the XDG variable,
 * then a folder below the home directory, then one below /tmp. None of them creates the folder or
 * checks that it exists.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace platform {

namespace {
// An XDG variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> xdg(const char* name) {
    const char* v = std::getenv(name);
    if (v && v[0] == '/') return std::filesystem::path(v);
    return std::nullopt;
}

std::filesystem::path base(const char* variable, const char* fallback_below_home) {
    if (auto p = xdg(variable)) return *p;
    auto home = home_dir().value_or(std::filesystem::path("/tmp"));
    return home / fallback_below_home;
}
}  // namespace

std::optional<std::filesystem::path> home_dir() {
    const char* h = std::getenv("HOME");
    if (h && *h) return std::filesystem::path(h);
    // The record belongs to the C library and a later lookup may overwrite it, so the text is
    // copied into a path at once.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return std::filesystem::path(pw->pw_dir);
    return std::nullopt;
}

std::filesystem::path data_dir() { return base("XDG_DATA_HOME", ".local/share") / kAppFolderName; }
std::filesystem::path log_dir() { return base("XDG_STATE_HOME", ".local/state") / kAppFolderName / "logs"; }
std::filesystem::path config_dir() { return base("XDG_CONFIG_HOME", ".config") / kAppFolderName; }

std::optional<std::filesystem::path> canonical(const std::filesystem::path& p) {
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf) == nullptr) return std::nullopt;
    return std::filesystem::path(buf);
}

std::filesystem::path rebuild_from_components(const std::filesystem::path& p) {
    std::filesystem::path out;
    for (const auto& part : p) {
        const std::string& s = part.native();
        // A trailing separator shows up as an empty last component. `/a//b/./` becomes `/a/b`, and
        // `.` alone becomes an empty path.
        if (s.empty() || s == ".") continue;
        out /= part;
    }
    return out;
}

}  // namespace platform
