/*
 * Renames a branch by running git in the repository's root.
 */
#include "git_core/branches/branch_rename.hpp"

#include "git_core/cli/plain.hpp"
#include "platform/log.hpp"

namespace git_core::branches {

Result<void> branch_rename(const cli::GitProgram& git, const Repository& repo, const std::string& from,
                           const std::string& to, const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "branch_rename");
    // After "--" both names are plain arguments; the old one must come first.
    return cli::run_plain(git, repo.root(), {"branch", "-m", "--", from, to}, cancel);
}

}  // namespace git_core::branches
