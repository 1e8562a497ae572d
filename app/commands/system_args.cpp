/*
 * Reads the payload of a repository change into a RepoChangedArg and renders such a record as text
 * for a log span. Kinds are held as positions, not strings: reading looks the position up in one
 * name table, and printing uses it as an index into a second.
 */
#include "app/commands/system_args.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace {

// Both tables need the same length and order: "status" is read as 1, and 1 is printed as Status.
constexpr std::string_view kKindNames[] = {"refs", "status", "worktrees", "index"};
constexpr std::string_view kKindDebugNames[] = {"Refs", "Status", "Worktrees", "Index"};

Read<std::size_t> read_kind(const nlohmann::json& v) { return read::variant(v, kKindNames); }

// dump puts each item in quotes and escapes it, so a comma inside an item can't be taken for a
// separator.
std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + nlohmann::json(items[i]).dump();
    return out + "]";
}

}  // namespace

Read<RepoChangedArg> read_repo_changed(const nlohmann::json& v) {
    read::Record record(v, "RepoChanged");
    if (auto bad = record.not_an_object()) return std::unexpected(*bad);
    RepoChangedArg out;
    auto repo = record.field<std::string>("repo", read::string);
    if (!repo) return std::unexpected(repo.error());
    auto kinds = record.field<std::vector<std::size_t>>(
        "kinds", [](const nlohmann::json& j) { return read::list<std::size_t>(j, read_kind); });
    if (!kinds) return std::unexpected(kinds.error());
    auto paths = record.field<std::vector<std::string>>("paths", read::strings);
    if (!paths) return std::unexpected(paths.error());
    // A key left out gives an empty optional, printed by debug_text as None, while an empty list
    // is kept apart and printed as Some([]).
    auto index_paths = record.field_or<std::optional<std::vector<std::string>>>(
        "indexPaths", std::nullopt,
        [](const nlohmann::json& j) { return read::nullable<std::vector<std::string>>(j, read::strings); });
    if (!index_paths) return std::unexpected(index_paths.error());
    auto conflicts = record.field_or<bool>("conflictsChanged", false, read::boolean);
    if (!conflicts) return std::unexpected(conflicts.error());
    out.repo = std::move(*repo);
    out.kinds = std::move(*kinds);
    out.paths = std::move(*paths);
    out.index_paths = std::move(*index_paths);
    out.conflicts_changed = *conflicts;
    return out;
}

// Each kind must be a position below 4, as it indexes the name table without a check; read_kind
// supplies such positions.
std::string debug_text(const RepoChangedArg& p) {
    std::string kinds = "[";
    for (std::size_t i = 0; i < p.kinds.size(); ++i)
        kinds += fmt::format("{}{}", i ? ", " : "", kKindDebugNames[p.kinds[i]]);
    kinds += "]";
    std::string index = p.index_paths ? fmt::format("Some({})", quoted_list(*p.index_paths)) : "None";
    return fmt::format("RepoChanged {{ repo: {}, kinds: {}, paths: {}, index_paths: {}, conflicts_changed: {} }}",
                       nlohmann::json(p.repo).dump(), kinds, quoted_list(p.paths), index, p.conflicts_changed);
}

}  // namespace app::commands
