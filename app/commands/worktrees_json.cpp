/*
 * Turns worktree records into JSON: the list overload calls the single-record one for each row and
 * keeps the rows' order.
 */
#include "app/commands/worktrees_json.hpp"

#include "text/json_or_null.hpp"

namespace app::commands {

shell::Json to_json(const git_core::worktrees::Worktree& w) {
    shell::Json j = shell::Json::object();
    j["path"] = w.path;
    j["name"] = text::or_null(w.name);
    j["head"] = text::or_null(w.head);
    j["branch"] = text::or_null(w.branch);
    j["detached"] = w.detached;
    j["isMain"] = w.is_main;
    j["locked"] = w.locked;
    j["lockReason"] = text::or_null(w.lock_reason);
    j["prunable"] = w.prunable;
    j["bare"] = w.bare;
    return j;
}

shell::Json to_json(const std::vector<git_core::worktrees::Worktree>& rows) {
    // Starting as an array makes an empty listing come out as [] instead of null.
    shell::Json out = shell::Json::array();
    for (const auto& w : rows) out.push_back(to_json(w));
    return out;
}

}  // namespace app::commands
