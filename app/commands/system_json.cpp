#include "app/commands/system_json.hpp"

#include "git_core/errors.hpp"

namespace app::commands {

namespace {
shell::Json path_or_null(const std::optional<std::filesystem::path>& p) {
    if (!p) return nullptr;
    return git_core::path_text(*p);
}
}  // namespace

shell::Json to_json(const Pong& pong) {
    shell::Json answer = shell::Json::object();
    answer["message"] = pong.message;
    answer["backend"] = "git2";
    answer["version"] = pong.version;
    return answer;
}

shell::Json to_json(const AppInfo& info) {
    shell::Json answer = shell::Json::object();
    answer["version"] = info.version;
    answer["logFile"] = path_or_null(info.log_file);
    answer["logDir"] = path_or_null(info.log_dir);
    return answer;
}

}  // namespace app::commands
