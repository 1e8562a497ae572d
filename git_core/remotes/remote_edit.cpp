/*
 * Runs `git remote add` and `git remote remove` in the repository root through one helper, which
 * reduces git's answer to success or an error.
 */
#include "git_core/remotes/remote_edit.hpp"

#include "platform/log.hpp"

namespace git_core::remotes {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::remotes";

// Two failures stay apart: a run that gave no result passes its own error on, while a git that
// ended unsuccessfully is reported with its output and `args`.
Result<void> run_edit(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                      const cli::CancelFlag& cancel) {
    auto run = cli::run_git_env(git, repo.root(), args, cancel);
    if (!run) return fail(std::move(run.error()));
    if (!run->success()) return fail(cli::failure(*run, args));
    return {};
}

}  // namespace

Result<void> remote_add(const cli::GitProgram& git, const Repository& repo, const std::string& name,
                        const std::string& url, const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "remote_add", {{"name", name}});
    // The "--" keeps a name or URL that starts with '-' from being read as an option.
    return run_edit(git, repo, {"remote", "add", "--", name, url}, cancel);
}

Result<void> remote_remove(const cli::GitProgram& git, const Repository& repo, const std::string& name,
                           const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "remote_remove", {{"name", name}});
    return run_edit(git, repo, {"remote", "remove", "--", name}, cancel);
}

}  // namespace git_core::remotes
