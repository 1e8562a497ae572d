/*
 * Builds the JSON object for a finished history operation, writing a missing hash as null but
 * leaving out a missing warning, so readers must test for that key.
 */
#include "app/commands/history_json.hpp"

#include "app/commands/conflicts_json.hpp"
#include "text/json_or_null.hpp"

namespace app::commands {

shell::Json to_json(const git_core::history::OperationOutcome& outcome) {
    shell::Json json = shell::Json::object();
    json["kind"] = git_core::history::outcome_kind_name(outcome.kind);
    json["hash"] = text::or_null(outcome.hash);
    json["conflicts"] = to_json(outcome.conflicts);
    if (outcome.warning) json["warning"] = *outcome.warning;
    return json;
}

}  // namespace app::commands
