/*
 * Builds the two JSON answers of the commit box: the context shown beforehand and the hash of the
 * commit made.
 */
#include "app/commands/commit_json.hpp"

#include "text/json_or_null.hpp"

namespace app::commands {

shell::Json to_json(const git_core::staging::CommitContext& c) {
    shell::Json j = shell::Json::object();
    j["author"] = c.author;
    // An absent value is written as null under its key rather than left out, so the object has the
    // same nine keys each time.
    j["template"] = text::or_null(c.template_text);
    j["head"] = text::or_null(c.head);
    j["headMessage"] = text::or_null(c.head_message);
    j["unborn"] = c.unborn;
    j["headParents"] = c.head_parents;
    j["operation"] = c.operation;
    j["otherOperation"] = text::or_null(c.other_operation);
    j["preparedMessage"] = text::or_null(c.prepared_message);
    return j;
}

shell::Json commit_made_json(std::string hash) {
    shell::Json json = shell::Json::object();
    json["hash"] = std::move(hash);
    return json;
}

}  // namespace app::commands
