/*
 * Reads the list of branches to delete from JSON, checking shape only; the first element that does
 * not read fails the whole list.
 */
#include "app/commands/cleanup_args.hpp"

namespace app::commands {

namespace cleanup = git_core::cleanup;

namespace {

Read<cleanup::BranchToDelete> read_branch(const nlohmann::json& v) {
    read::Record r(v, "BranchToDelete");
    // Asked first, since field would otherwise blame a missing `name`.
    if (auto e = r.not_an_object()) return std::unexpected(*e);
    auto name = r.field<std::string>("name", read::string);
    if (!name) return std::unexpected(name.error());
    auto tip = r.field<std::string>("tip", read::string);
    if (!tip) return std::unexpected(tip.error());
    // Absent and null both mean no worktree: the first takes the fallback, the second goes through
    // nullable.
    auto worktree = r.field_or<std::optional<std::string>>(
        "worktree", std::nullopt, [](const nlohmann::json& w) { return read::nullable<std::string>(w, read::string); });
    if (!worktree) return std::unexpected(worktree.error());
    return cleanup::BranchToDelete{std::move(*name), std::move(*tip), std::move(*worktree)};
}

}  // namespace

Read<std::vector<cleanup::BranchToDelete>> read_branches(const nlohmann::json& v) {
    return read::list<cleanup::BranchToDelete>(v, read_branch);
}

}  // namespace app::commands
