/*
 * Writes the repository commands' results as JSON in two ways. Single answers are built as a Json
 * tree, while references and status entries are appended to a string piece by piece. In the
 * appended form this code supplies the braces, commas and member names itself and leaves the
 * escaping of strings to the json_text helpers.
 */
#include "app/commands/repo_json.hpp"

#include "app/commands/change_kind_json.hpp"
#include "text/json_or_null.hpp"
#include "repo_index/json.hpp"
#include "text/json_text.hpp"

#include <optional>

namespace app::commands {

namespace {

using shell::Json;

}  // namespace

Json to_json(const OpenedRepository& o) {
    Json j = Json::object();
    j["root"] = o.root.string();
    j["commonDir"] = o.common_dir.string();
    // Without a branch the member is still there, with null as its value.
    j["currentBranch"] = text::or_null(o.current_branch);
    j["detached"] = o.detached;
    j["isLinkedWorktree"] = o.is_linked_worktree;
    return j;
}

Json to_json(const ProjectPlace& place) {
    Json j = Json::object();
    j["project"] = repo_index::to_json(place.project);
    j["repository"] = place.repository;
    return j;
}

// Appends one object and no separator: the caller, list_refs, adds the commas and brackets.
void ref_text(std::string& out, const git_core::refs::Ref& r) {
    namespace jt = text::json_text;
    out += "{\"name\":";
    jt::string(out, r.name);
    out += ",\"fullName\":";
    jt::string(out, r.full_name);
    // The kind goes between literal quotes without escaping, so the names from ref_kind_name must
    // not contain a quote, a backslash or a control character.
    out += ",\"kind\":\"";
    out += git_core::refs::ref_kind_name(r.kind);
    out += "\",\"target\":";
    jt::string(out, r.target);
    out += ",\"isCurrent\":";
    jt::boolean(out, r.is_current);
    out += ",\"upstream\":";
    jt::optional_string(out, r.upstream);
    out += ",\"ahead\":";
    jt::optional_number(out, r.ahead);
    out += ",\"behind\":";
    jt::optional_number(out, r.behind);
    out += ",\"worktree\":";
    jt::optional_string(out, r.worktree);
    out += ",\"message\":";
    jt::optional_string(out, r.message);
    out += ",\"committedAt\":";
    jt::optional(out, r.committed_at, jt::signed_number);
    out += '}';
}

std::string status_text(const std::vector<git_core::status::StatusEntry>& rows) {
    std::string out = "[";
    // An estimate of 128 bytes a row plus the two brackets, so 10 rows reserve 1282. Longer rows
    // only make the string grow.
    out.reserve(rows.size() * 128 + 2);
    for (const auto& e : rows) {
        if (out.size() > 1) out += ',';
        out += "{\"path\":";
        text::json_text::string(out, e.path);
        out += ",\"oldPath\":";
        text::json_text::optional_string(out, e.old_path);
        out += ",\"staged\":";
        text::json_text::optional(out, e.staged, change_kind_json);
        out += ",\"unstaged\":";
        text::json_text::optional(out, e.unstaged, change_kind_json);
        out += ",\"untracked\":";
        text::json_text::boolean(out, e.untracked);
        out += ",\"ignored\":";
        text::json_text::boolean(out, e.ignored);
        out += ",\"conflicted\":";
        text::json_text::boolean(out, e.conflicted);
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace app::commands
