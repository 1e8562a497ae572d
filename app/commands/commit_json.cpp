#include "app/commands/commit_json.hpp"

#include "app/json_or_null.hpp"

namespace app::commands {

shell::Json to_json(const git_core::staging::CommitContext& c) {
    shell::Json j = shell::Json::object();
    j["author"] = c.author;
    j["template"] = or_null(c.template_text);
    j["head"] = or_null(c.head);
    j["headMessage"] = or_null(c.head_message);
    j["unborn"] = c.unborn;
    j["headParents"] = c.head_parents;
    j["operation"] = c.operation;
    j["otherOperation"] = or_null(c.other_operation);
    j["preparedMessage"] = or_null(c.prepared_message);
    return j;
}

shell::Json commit_made_json(std::string hash) {
    shell::Json json = shell::Json::object();
    json["hash"] = std::move(hash);
    return json;
}

}  // namespace app::commands
