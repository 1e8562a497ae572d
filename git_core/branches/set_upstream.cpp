/*
 * Turns a branch and an optional upstream into one argument list and runs it with cli::run_plain
 * in the repository's root; what run_plain answers is the whole result.
 */
#include "git_core/branches/set_upstream.hpp"

#include "git_core/cli/plain.hpp"
#include "platform/log.hpp"

namespace git_core::branches {

// The branch comes after "--", so even a name with a leading dash is read as a name.
cli::Args set_upstream_args(const std::string& branch, const std::optional<std::string>& upstream) {
    if (upstream) return {"branch", "--set-upstream-to=" + *upstream, "--", branch};
    return {"branch", "--unset-upstream", "--", branch};
}

Result<void> set_upstream(const cli::GitProgram& git, const Repository& repo, const std::string& branch,
                          const std::optional<std::string>& upstream, const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "set_upstream");
    return cli::run_plain(git, repo.root(), set_upstream_args(branch, upstream), cancel);
}

}  // namespace git_core::branches
