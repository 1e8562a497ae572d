#include "app/commands/projects_json.hpp"

#include "repo_index/json.hpp"

namespace app::commands {

shell::Json to_json(const std::optional<repo_index::Project>& project) {
    return project ? repo_index::to_json(*project) : shell::Json(nullptr);
}

shell::Json to_json(const std::optional<repo_index::MembersUpdate>& update) {
    if (!update) return shell::Json(nullptr);
    shell::Json j = shell::Json::object();
    j["project"] = repo_index::to_json(update->project);
    j["removed"] = update->removed;
    return j;
}

}  // namespace app::commands
