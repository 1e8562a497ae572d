// One registration function per command group, each defined in that group's
// own file (app/commands/<group>.cpp). Adding a group: declare it here and
// name it in command_groups() (groups.cpp); its commands name it as their
// "group" in commands.json.
#pragma once

#include <span>
#include <string_view>

namespace app::commands {

class Dispatcher;

void register_system(Dispatcher& dispatcher);
void register_git(Dispatcher& dispatcher);
void register_external(Dispatcher& dispatcher);
void register_walk(Dispatcher& dispatcher);
void register_repo(Dispatcher& dispatcher);
void register_watch(Dispatcher& dispatcher);
void register_diff(Dispatcher& dispatcher);
void register_database(Dispatcher& dispatcher);
void register_projects(Dispatcher& dispatcher);
void register_staging(Dispatcher& dispatcher);
void register_commit(Dispatcher& dispatcher);
void register_stash(Dispatcher& dispatcher);
void register_scan(Dispatcher& dispatcher);
void register_branches(Dispatcher& dispatcher);
void register_history(Dispatcher& dispatcher);
void register_conflicts(Dispatcher& dispatcher);
void register_review(Dispatcher& dispatcher);
void register_worktrees(Dispatcher& dispatcher);
void register_remotes(Dispatcher& dispatcher);
void register_cleanup(Dispatcher& dispatcher);
void register_compare(Dispatcher& dispatcher);
void register_highlight(Dispatcher& dispatcher);
void register_e2e(Dispatcher& dispatcher);

struct CommandGroup {
    std::string_view name;  // the "group" of its commands in commands.json
    void (*register_handlers)(Dispatcher&);
};
// Every group, each registering exactly the listed commands of its name (the
// e2e group's are test-only and unlisted).
std::span<const CommandGroup> command_groups();

// Calls every group's registration function.
void register_command_groups(Dispatcher& dispatcher);

}  // namespace app::commands
