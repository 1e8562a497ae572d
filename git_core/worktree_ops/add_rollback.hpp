// Undoing a worktree add that was stopped while git ran. git registers the
// worktree (locked while it checks out) and then fills its folder; stopped in
// between, it leaves either or both behind, so the roll-back looks for a new
// registration pointing into the folder, has git remove it, and deletes the
// folder itself.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/worktrees/main_worktree.hpp"

#include <filesystem>
#include <set>
#include <string>

namespace git_core::worktree_ops {

// The names of the entries of `<common>/worktrees`; none when it cannot be read.
std::set<std::string> registration_entries(const std::filesystem::path& common);

// Tries for at most 30 s; logs a warning when something it began to remove
// stays behind. `before` are the entries that existed before git ran: only
// newer ones are removed. Answers whether neither the folder nor a new
// registration for it is left.
bool roll_back_add(const cli::GitProgram& git, const worktrees::MainWorktree& main, const std::filesystem::path& common,
                   const std::filesystem::path& path, const std::set<std::string>& before);

// Deletes the branch `name` that the cancelled add made at `made_at` (a commit
// id), only while it still points there, and then its settings, as git's own
// branch deletion does. A branch moved since is someone's work and stays.
void roll_back_new_branch(const cli::GitProgram& git, const worktrees::MainWorktree& main, const std::string& name,
                          const std::string& made_at);

}  // namespace git_core::worktree_ops
