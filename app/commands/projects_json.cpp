/*
 * Writes the answers of project edits, turning an empty optional into null and leaving the
 * project's own fields to the index's writer, so that a project looks the same in each answer.
 */
#include "app/commands/projects_json.hpp"

#include "text/json_or_null.hpp"
#include "repo_index/json.hpp"

namespace app::commands {

shell::Json to_json(const std::optional<repo_index::Project>& project) {
    return text::or_null(project, [](const repo_index::Project& p) { return repo_index::to_json(p); });
}

shell::Json to_json(const std::optional<repo_index::MembersUpdate>& update) {
    return text::or_null(update, [](const repo_index::MembersUpdate& u) {
        shell::Json j = shell::Json::object();
        j["project"] = repo_index::to_json(u.project);
        j["removed"] = u.removed;
        return j;
    });
}

}  // namespace app::commands
