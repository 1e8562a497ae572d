/*
 * Turns a git's path and version into the JSON object the page receives.
 */
#include "app/commands/git_json.hpp"

namespace app::commands {

shell::Json to_json(const git_core::cli::GitInfo& info) {
    shell::Json json = shell::Json::object();
    json["path"] = info.path;
    json["version"] = info.version;
    return json;
}

}  // namespace app::commands
