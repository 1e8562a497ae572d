/*
 * Turns a repository change event into a JSON object; every key is always set, with indexPaths
 * passing through or_null.
 */
#include "app/commands/watch_json.hpp"

#include "app/json_or_null.hpp"

namespace app::commands {

shell::Json to_json(const watcher::RepoChanged& event) {
    shell::Json out = shell::Json::object();
    out["repo"] = event.repo;
    out["kinds"] = event.kinds;
    out["paths"] = event.paths;
    out["indexPaths"] = or_null(event.index_paths);
    out["conflictsChanged"] = event.conflicts_changed;
    return out;
}

}  // namespace app::commands
