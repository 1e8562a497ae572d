/*
 * Writes the sides of the operation in progress as JSON, each overload building on the one before:
 * a label, the pair of labels, then the pair that may be absent.
 */
#include "app/commands/conflicts_json.hpp"

#include "text/json_or_null.hpp"

namespace app::commands {

shell::Json to_json(const git_core::sides::SideLabel& label) {
    using Kind = git_core::sides::SideLabel::Kind;
    shell::Json json = shell::Json::object();
    // A ref is told by its name alone and returns early; the other two kinds carry a hash and a
    // subject but no name.
    if (label.kind == Kind::ref) {
        json["kind"] = "ref";
        json["name"] = label.name;
        return json;
    }
    json["kind"] = label.kind == Kind::before ? "before" : "commit";
    json["hash"] = label.hash;
    json["subject"] = label.subject;
    return json;
}

shell::Json to_json(const git_core::sides::OperationSides& sides) {
    shell::Json json = shell::Json::object();
    json["ours"] = to_json(sides.ours);
    json["theirs"] = to_json(sides.theirs);
    return json;
}

shell::Json to_json(const std::optional<git_core::sides::OperationSides>& sides) {
    return text::or_null(sides, [](const git_core::sides::OperationSides& s) { return to_json(s); });
}

}  // namespace app::commands
