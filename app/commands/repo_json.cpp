#include "app/commands/repo_json.hpp"

#include "app/commands/change_kind_json.hpp"
#include "text/json_or_null.hpp"
#include "repo_index/json.hpp"
#include "text/json_text.hpp"

#include <optional>

namespace app::commands {

namespace {

using shell::Json;

// A row's object: its storage sized once, the row's strings taken over.
Json ref_json(git_core::refs::Ref&& r) {
    Json j(Json::value_t::object);
    auto& members = j.get_ref<Json::object_t&>();
    members.reserve(11);
    members.emplace("name", std::move(r.name));
    members.emplace("fullName", std::move(r.full_name));
    members.emplace("kind", std::string(git_core::refs::ref_kind_name(r.kind)));
    members.emplace("target", std::move(r.target));
    members.emplace("isCurrent", r.is_current);
    members.emplace("upstream", text::or_null(std::move(r.upstream)));
    members.emplace("ahead", text::or_null(r.ahead));
    members.emplace("behind", text::or_null(r.behind));
    members.emplace("worktree", text::or_null(std::move(r.worktree)));
    members.emplace("message", text::or_null(std::move(r.message)));
    members.emplace("committedAt", text::or_null(r.committed_at));
    return j;
}

template <class Row, class ToJson>
Json array_json(std::vector<Row>&& rows, ToJson row_json) {
    Json out(Json::value_t::array);
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(rows.size());
    for (auto& row : rows) items.push_back(row_json(std::move(row)));
    rows.clear();
    return out;
}

}  // namespace

Json to_json(const OpenedRepository& o) {
    Json j = Json::object();
    j["root"] = o.root.string();
    j["commonDir"] = o.common_dir.string();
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

Json to_json(std::vector<git_core::refs::Ref>&& refs) { return array_json(std::move(refs), ref_json); }

std::string status_text(const std::vector<git_core::status::StatusEntry>& rows) {
    std::string out = "[";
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
