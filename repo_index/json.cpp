/*
 * Turns index records into JSON text in two stages. The to_json overloads build an ordered DOM,
 * calling one another for nested records, and the order of the assignments is the key order of the
 * output. dump_compact then checks the strings of that DOM and serialises it, and append_json runs
 * both stages for a single record.
 */
#include "repo_index/json.hpp"

#include "text/json_or_null.hpp"
#include "text/utf8.hpp"

namespace repo_index {

namespace {

using Json = nlohmann::ordered_json;

Json upstream_json(const RepoUpstream& upstream) {
    Json j = Json::object();
    j["name"] = upstream.name;
    j["remote"] = upstream.remote;
    j["branch"] = upstream.branch;
    j["pushRemote"] = upstream.push_remote;
    return j;
}

// Walks the DOM depth first and stops at the first bad string. Iterating an object yields its
// values, so keys are not checked; the ones written by to_json are plain literals. Numbers,
// booleans and null pass.
bool strings_valid(const Json& value) {
    if (value.is_string()) return text::is_valid_utf8(value.get_ref<const std::string&>());
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (!strings_valid(item)) return false;
        }
    }
    return true;
}

template <class Record>
std::expected<void, std::string> append(std::string& out, const Record& record) {
    // The text is complete before out is touched, so a failed record leaves what was appended
    // earlier intact.
    auto text = dump_compact(to_json(record));
    if (!text) return std::unexpected(std::move(text.error()));
    out += *text;
    return {};
}

}  // namespace

Json to_json(const RepoSummary& s) {
    Json j = Json::object();
    j["currentBranch"] = text::or_null(s.current_branch);
    j["detached"] = s.detached;
    // Either null as a whole or an object with all four keys, so a reader tests one value for
    // absence.
    j["upstream"] = text::or_null(s.upstream, upstream_json);
    j["ahead"] = text::or_null(s.ahead);
    j["behind"] = text::or_null(s.behind);
    j["operation"] = text::or_null(s.operation, [](auto op) { return std::string(operation_text(op)); });
    j["fetchedAt"] = text::or_null(s.fetched_at);
    j["lastCommitAt"] = text::or_null(s.last_commit_at);
    j["lastCommitSubject"] = text::or_null(s.last_commit_subject);
    j["dirty"] = text::or_null(s.dirty);
    return j;
}

Json to_json(const RepoEntry& e) {
    Json j = Json::object();
    j["path"] = e.path;
    j["name"] = e.name;
    j["kind"] = std::string(kind_text(e.kind));
    j["parentPath"] = text::or_null(e.parent_path);
    j["scanRoot"] = text::or_null(e.scan_root);
    j["summary"] = to_json(e.summary);
    j["pinned"] = e.pinned;
    j["lastOpenedAt"] = text::or_null(e.last_opened_at);
    j["refreshedAt"] = text::or_null(e.refreshed_at);
    j["missing"] = e.missing;
    return j;
}

Json to_json(const ProjectMember& m) {
    Json j = Json::object();
    j["path"] = m.path;
    j["origin"] = std::string(origin_text(m.origin));
    return j;
}

Json to_json(const Project& p) {
    Json j = Json::object();
    j["id"] = p.id;
    j["name"] = p.name;
    j["kind"] = p.kind() == ProjectKind::folder ? "folder" : "list";
    j["folder"] = text::or_null(p.folder);
    Json members = Json::array();
    for (const auto& m : p.members) members.push_back(to_json(m));
    j["members"] = std::move(members);
    j["pinned"] = p.pinned;
    j["openedAt"] = text::or_null(p.opened_at);
    j["lastRepository"] = text::or_null(p.last_repository);
    j["createdAt"] = p.created_at;
    j["updatedAt"] = p.updated_at;
    return j;
}

Json to_json(const std::vector<RepoEntry>& entries) {
    Json list = Json::array();
    for (const auto& e : entries) list.push_back(to_json(e));
    return list;
}

Json to_json(const std::vector<Project>& projects) {
    Json list = Json::array();
    for (const auto& p : projects) list.push_back(to_json(p));
    return list;
}

std::expected<std::string, std::string> dump_compact(const Json& value) {
    // With its default settings dump() throws on invalid UTF-8. Checking first turns that into an
    // ordinary error, with the same text whichever string was bad, for example a commit subject.
    if (!strings_valid(value)) return std::unexpected(std::string(kInvalidUtf8Text));
    return value.dump();
}

std::expected<void, std::string> append_json(std::string& out, const RepoEntry& entry) { return append(out, entry); }

std::expected<void, std::string> append_json(std::string& out, const Project& project) { return append(out, project); }

}  // namespace repo_index
