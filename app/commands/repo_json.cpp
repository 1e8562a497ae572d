#include "app/commands/repo_json.hpp"

#include "git_core/json_or_null.hpp"

namespace app::commands {

namespace {

using git_core::or_null;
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
    members.emplace("upstream", or_null(std::move(r.upstream)));
    members.emplace("ahead", or_null(r.ahead));
    members.emplace("behind", or_null(r.behind));
    members.emplace("worktree", or_null(std::move(r.worktree)));
    members.emplace("message", or_null(std::move(r.message)));
    members.emplace("committedAt", or_null(r.committed_at));
    return j;
}

Json status_row_json(git_core::status::StatusEntry&& e) {
    Json j(Json::value_t::object);
    auto& members = j.get_ref<Json::object_t&>();
    members.reserve(7);
    members.emplace("path", std::move(e.path));
    members.emplace("oldPath", or_null(std::move(e.old_path)));
    members.emplace("staged", git_core::change_kind_json(e.staged));
    members.emplace("unstaged", git_core::change_kind_json(e.unstaged));
    members.emplace("untracked", e.untracked);
    members.emplace("ignored", e.ignored);
    members.emplace("conflicted", e.conflicted);
    return j;
}

template <class Row, class ToJson>
Json array_json(std::vector<Row>&& rows, ToJson to_json) {
    Json out(Json::value_t::array);
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(rows.size());
    for (auto& row : rows) items.push_back(to_json(std::move(row)));
    rows.clear();
    return out;
}

}  // namespace

Json refs_json(std::vector<git_core::refs::Ref>&& refs) { return array_json(std::move(refs), ref_json); }

Json status_json(std::vector<git_core::status::StatusEntry>&& rows) {
    return array_json(std::move(rows), status_row_json);
}

}  // namespace app::commands
