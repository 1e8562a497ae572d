#include "app/commands/groups.hpp"

#include "app/commands/dispatcher.hpp"

namespace app::commands {

// One line per built group.
void register_command_groups(Dispatcher& dispatcher) {
    register_system(dispatcher);
    register_git(dispatcher);
    register_external(dispatcher);
    register_walk(dispatcher);
    register_repo(dispatcher);
    register_watch(dispatcher);
    register_diff(dispatcher);
    register_database(dispatcher);
    register_projects(dispatcher);
    register_staging(dispatcher);
    register_commit(dispatcher);
    register_stash(dispatcher);
    register_scan(dispatcher);
    register_branches(dispatcher);
    register_history(dispatcher);
    register_conflicts(dispatcher);
    register_review(dispatcher);
    register_worktrees(dispatcher);
    register_remotes(dispatcher);
    register_cleanup(dispatcher);
    register_compare(dispatcher);
    register_highlight(dispatcher);
    register_e2e(dispatcher);
}

}  // namespace app::commands
