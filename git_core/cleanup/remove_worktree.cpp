/*
 * Finds the main worktree through a listing and runs git's own removal from there, passing on
 * git's refusal as the error.
 */
#include "git_core/cleanup/remove_worktree.hpp"

#include "git_core/cli/path_list.hpp"
#include "git_core/worktrees/worktrees.hpp"
#include "platform/log.hpp"

namespace git_core::cleanup {

Result<void> remove_worktree(const cli::GitProgram& git, const Repository& repo, const std::filesystem::path& folder) {
    platform::log::Span span("git_core::git2_engine::worktree_ops", "remove_within", {{"path", path_text(folder)}});
    std::atomic<bool> never{false};
    auto rows = worktrees::list(repo, never);
    if (!rows) return fail(std::move(rows.error()));
    // Needs a listing that is not empty and has the main worktree first.
    const worktrees::Worktree& main = rows->front();
    cli::Args args;
    // An option of git itself, so it must stand before the `worktree` subcommand.
    if (main.bare) args.push_back("--git-dir=" + repo.common_dir().native());
    for (const char* a : {"worktree", "remove", "--"}) args.push_back(a);
    args.push_back(folder.native());
    auto run = cli::run_git_env_within(git, main.path, args, {}, never, cli::kStepLimit);
    if (!run) return fail(std::move(run.error()));
    if (!run->success()) return fail(cli::failure(*run, args));
    return {};
}

}  // namespace git_core::cleanup
