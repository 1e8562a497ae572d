/*
 * Holds the fixed table pairing each command group's name with its registration function, and
 * walks it to fill a dispatcher.
 */
#include "app/commands/groups.hpp"

#include "app/commands/dispatcher.hpp"

namespace app::commands {

namespace {

// Groups register in this order. "e2e" stands here like the rest, but its function adds nothing
// unless its environment flag is set.
constexpr CommandGroup kGroups[] = {
    {"system", register_system},       {"git", register_git},           {"external", register_external},
    {"walk", register_walk},           {"repo", register_repo},         {"watch", register_watch},
    {"diff", register_diff},           {"database", register_database}, {"projects", register_projects},
    {"staging", register_staging},     {"commit", register_commit},     {"stash", register_stash},
    {"scan", register_scan},           {"branches", register_branches}, {"history", register_history},
    {"conflicts", register_conflicts}, {"review", register_review},     {"worktrees", register_worktrees},
    {"remotes", register_remotes},     {"cleanup", register_cleanup},   {"compare", register_compare},
    {"highlight", register_highlight}, {"e2e", register_e2e},
};

}  // namespace

// The span points into a constant with static lifetime, so callers may keep it.
std::span<const CommandGroup> command_groups() { return kGroups; }

void register_command_groups(Dispatcher& dispatcher) {
    for (const auto& group : command_groups()) group.register_handlers(dispatcher);
}

}  // namespace app::commands
