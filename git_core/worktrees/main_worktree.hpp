// What the worktree commands share around their git runs: the main worktree
// (every worktree command runs git there, so that removing or locking a linked
// worktree never runs inside it) and the judgement of such a run; the run
// itself is worktree_ops/git_in_main_worktree.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace git_core::worktrees {

struct MainWorktree {
    std::filesystem::path path;
    // "--git-dir=<common dir>" when the main worktree is a bare repository:
    // git cannot find the repository from a bare folder's parent otherwise.
    std::optional<std::string> git_dir_argument;
};

// The main working tree of a common git directory; never fails.
std::filesystem::path main_worktree_root(const std::filesystem::path& common_dir);

// Lists under the handle's lock and takes the main row.
Result<MainWorktree> main_worktree(const Repository& repo, const cli::ReadCancelFlag& cancel);

// The main worktree's --git-dir argument (when it has one), then `args`.
cli::Args with_git_dir(const MainWorktree& main, const cli::Args& args);

// Exit code 0 passes the run; any other end is "git.cli_failed" naming every
// argument as given, git's error output as it came (no fallback to standard
// output). With a CancelFlag, git may write (cli::as_write).
Result<cli::GitOutput> run_git_or_fail(const cli::GitProgram& git, const std::filesystem::path& folder,
                                       const cli::Args& args, const cli::ReadCancelFlag& cancel);
Result<cli::GitOutput> run_git_or_fail(const cli::GitProgram& git, const std::filesystem::path& folder,
                                       const cli::Args& args, const cli::CancelFlag& cancel);

}  // namespace git_core::worktrees
