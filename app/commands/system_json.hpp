// The system commands' answers as the page reads them.
#pragma once

#include "shell/bridge/bridge.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace app::commands {

// What ping answers: the message back, with the back end and its version.
struct Pong {
    std::string message;
    std::string version;
};

// What app_info answers.
struct AppInfo {
    std::string version;
    std::optional<std::filesystem::path> log_file;
    std::optional<std::filesystem::path> log_dir;
};

// message, backend, version.
shell::Json to_json(const Pong& pong);
// version, logFile, logDir.
shell::Json to_json(const AppInfo& info);

}  // namespace app::commands
