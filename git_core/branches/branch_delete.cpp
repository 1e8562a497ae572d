/*
 * Deletes a branch by running git in the repository's root.
 */
#include "git_core/branches/branch_delete.hpp"

#include "git_core/cli/plain.hpp"
#include "platform/log.hpp"

namespace git_core::branches {

Result<void> branch_delete(const cli::GitProgram& git, const Repository& repo, const std::string& name, bool force,
                           const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "branch_delete");
    // The "--" ends the options, so a name starting with "-" is not read as one.
    return cli::run_plain(git, repo.root(), {"branch", force ? "-D" : "-d", "--", name}, cancel);
}

}  // namespace git_core::branches
