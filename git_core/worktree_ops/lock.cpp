/*
 * Builds the argument lists of two git commands and runs each through git_in_main_worktree. A
 * failed run's error is passed on unchanged, while the output of a good run is dropped, so the
 * caller learns just whether git agreed.
 */
#include "git_core/worktree_ops/lock.hpp"

#include "git_core/text.hpp"
#include "git_core/worktree_ops/git_in_main_worktree.hpp"
#include "platform/log.hpp"

namespace git_core::worktree_ops {

namespace {
constexpr std::string_view kTarget = "git_core::git2_engine::worktree_ops";
}

cli::Args lock_arguments(const std::string& path, const std::optional<std::string>& reason) {
    cli::Args args{"worktree", "lock"};
    // A null reason and one of blanks both leave the option out, so git gets no empty message.
    if (reason && !is_blank(*reason)) args.insert(args.end(), {"--reason", *reason});
    // The path comes after "--", so one that begins with a dash is not read as an option: reason
    // "usb" and path "-w" give worktree lock --reason usb -- -w.
    args.insert(args.end(), {"--", path});
    return args;
}

Result<void> lock(const cli::GitProgram& git, const Repository& repo, const std::string& path,
                  const std::optional<std::string>& reason, const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "lock", {{"path", path}});
    auto run = git_in_main_worktree(git, repo, lock_arguments(path, reason), cancel);
    if (!run) return fail(std::move(run.error()));
    return {};
}

Result<void> unlock(const cli::GitProgram& git, const Repository& repo, const std::string& path,
                    const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "unlock", {{"path", path}});
    auto run = git_in_main_worktree(git, repo, {"worktree", "unlock", "--", path}, cancel);
    if (!run) return fail(std::move(run.error()));
    return {};
}

}  // namespace git_core::worktree_ops
