/*
 * Looks up the repository's main worktree and runs one git command there, with that worktree's git
 * directory added to the arguments.
 */
#include "git_core/worktree_ops/git_in_main_worktree.hpp"

#include "git_core/worktrees/main_worktree.hpp"

namespace git_core::worktree_ops {

namespace {

// A template, so that each overload's flag reaches run_git_or_fail with its own type, which
// decides whether git may write.
template <class Flag>
Result<cli::GitOutput> in_main_worktree(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                                        const Flag& cancel) {
    auto main = worktrees::main_worktree(repo, cancel);
    // Without a main worktree git is not started, and the lookup's error is the answer.
    if (!main) return fail(std::move(main.error()));
    return worktrees::run_git_or_fail(git, main->path, worktrees::with_git_dir(*main, args), cancel);
}

}  // namespace

Result<cli::GitOutput> git_in_main_worktree(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                                            const cli::ReadCancelFlag& cancel) {
    return in_main_worktree(git, repo, args, cancel);
}

Result<cli::GitOutput> git_in_main_worktree(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                                            const cli::CancelFlag& cancel) {
    return in_main_worktree(git, repo, args, cancel);
}

}  // namespace git_core::worktree_ops
