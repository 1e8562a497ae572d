// The conflict list and the two sides of the operation in progress, as the
// page reads them.
#pragma once

#include "git_core/sides/conflicts.hpp"
#include "git_core/sides/operation_sides.hpp"
#include "shell/bridge/bridge.hpp"

#include <optional>
#include <vector>

namespace app::commands {

// {"path", "kind"} and the array of them.
inline shell::Json to_json(const git_core::sides::Conflict& conflict) {
    shell::Json json = shell::Json::object();
    json["path"] = conflict.path;
    json["kind"] = git_core::sides::conflict_kind_name(conflict.kind);
    return json;
}
inline shell::Json to_json(const std::vector<git_core::sides::Conflict>& conflicts) {
    shell::Json json = shell::Json::array();
    for (const auto& c : conflicts) json.push_back(to_json(c));
    return json;
}

// {"kind":"ref","name"} / {"kind":"commit"|"before","hash","subject"}.
shell::Json to_json(const git_core::sides::SideLabel& label);
// {"ours", "theirs"}.
shell::Json to_json(const git_core::sides::OperationSides& sides);
// The sides of the operation in progress, or null when none is.
shell::Json to_json(const std::optional<git_core::sides::OperationSides>& sides);

}  // namespace app::commands
