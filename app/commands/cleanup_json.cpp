/*
 * Turns the clean-up's results into JSON for the page, one overload for the branches found and one
 * for the deletions tried. Each builds its list entry by entry in the order given and takes the
 * words for reasons from git_core functions, so the texts on the wire are decided there.
 */
#include "app/commands/cleanup_json.hpp"

#include "text/json_or_null.hpp"

namespace app::commands {

shell::Json to_json(const git_core::cleanup::CleanupCandidates& result) {
    shell::Json out = shell::Json::object();
    out["main"] = text::or_null(result.main);
    out["candidates"] = shell::Json::array();
    for (const auto& c : result.candidates) {
        shell::Json j = shell::Json::object();
        j["name"] = c.name;
        j["tip"] = c.tip;
        j["reason"] = git_core::cleanup::reason_text(c.reason);
        j["remote"] = text::or_null(c.remote);
        j["worktree"] = text::or_null(c.worktree);
        out["candidates"].push_back(std::move(j));
    }
    return out;
}

shell::Json to_json(const std::vector<git_core::cleanup::DeleteOutcome>& outcomes) {
    shell::Json out = shell::Json::array();
    for (const auto& o : outcomes) {
        shell::Json j = shell::Json::object();
        j["name"] = o.name;
        j["deleted"] = o.deleted;
        // An outcome without a reason is written as null; stay_reason_text is there for a reason
        // that is present.
        j["reason"] = text::or_null(o.reason, git_core::cleanup::stay_reason_text);
        j["message"] = text::or_null(o.message);
        j["worktreeRemoved"] = o.worktree_removed;
        out.push_back(std::move(j));
    }
    return out;
}

}  // namespace app::commands
