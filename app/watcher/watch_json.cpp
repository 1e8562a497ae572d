/*
 * Copies a RepoChanged field by field into a JSON object, using camel-case keys and null for
 * absent index paths.
 */
#include "app/watcher/watch_json.hpp"

#include "text/json_or_null.hpp"

namespace app::watcher {

shell::Json to_json(const RepoChanged& event) {
    shell::Json out = shell::Json::object();
    out["repo"] = event.repo;
    out["kinds"] = event.kinds;
    out["paths"] = event.paths;
    out["indexPaths"] = text::or_null(event.index_paths);
    out["conflictsChanged"] = event.conflicts_changed;
    return out;
}

}  // namespace app::watcher
