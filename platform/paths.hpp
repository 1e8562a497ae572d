// Where the program keeps its files, and the canonical form of a path.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

inline constexpr const char* kAppFolderName = "dev.talvoru.app";

// ${XDG_DATA_HOME:-~/.local/share}/dev.talvoru.app
std::filesystem::path data_dir();
// ${XDG_STATE_HOME:-~/.local/state}/dev.talvoru.app/logs
std::filesystem::path log_dir();
// ${XDG_CONFIG_HOME:-~/.config}/dev.talvoru.app
std::filesystem::path config_dir();
// $HOME, or the password database's home when HOME is unset or empty.
std::optional<std::filesystem::path> home_dir();

// realpath(); nothing when the path cannot be resolved.
std::optional<std::filesystem::path> canonical(const std::filesystem::path& p);

// The path rebuilt from its components: repeated separators, "." components
// and a trailing separator dropped; ".." kept (no disk access).
std::filesystem::path rebuild_from_components(const std::filesystem::path& p);

}  // namespace platform
