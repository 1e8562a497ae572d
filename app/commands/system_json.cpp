/*
 * Builds the JSON answers to ping and app_info; both log path keys are set even when there is no
 * path, through text::or_null.
 */
#include "app/commands/system_json.hpp"

#include "text/json_or_null.hpp"
#include "git_core/errors.hpp"

namespace app::commands {

shell::Json to_json(const Pong& pong) {
    shell::Json answer = shell::Json::object();
    answer["message"] = pong.message;
    // A fixed text, unlike the members around it, which come from the Pong.
    answer["backend"] = "git2";
    answer["version"] = pong.version;
    return answer;
}

shell::Json to_json(const AppInfo& info) {
    shell::Json answer = shell::Json::object();
    answer["version"] = info.version;
    answer["logFile"] = text::or_null(info.log_file, git_core::path_text);
    answer["logDir"] = text::or_null(info.log_dir, git_core::path_text);
    return answer;
}

}  // namespace app::commands
