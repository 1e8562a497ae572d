/*
 * Runs git's worktree removal and, when git refuses, decides which error the caller gets. A
 * refusal that suggests "--force" is checked against a fresh listing: a locked worktree keeps
 * git's error, an unlocked one becomes WorktreeDirty. Other failures pass through as they came.
 */
#include "git_core/worktree_ops/remove.hpp"

#include "git_core/worktree_ops/git_in_main_worktree.hpp"
#include "git_core/worktrees/worktrees.hpp"
#include "platform/log.hpp"

#include <algorithm>

namespace git_core::worktree_ops {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::worktree_ops";

// git advises "--force" both for local changes and for a lock; a lock must
// keep git's own message, since forcing past it is a different decision.
Result<bool> is_locked(const Repository& repo, const std::string& path, const cli::ReadCancelFlag& cancel) {
    auto locked = repo.lock();
    auto rows = worktrees::list_entries(locked.raw, cancel);
    if (!rows) return fail(std::move(rows.error()));
    // The comparison goes through same_folder, so a path spelled differently from the listing's
    // still finds its row. A path that matches no row counts as not locked.
    return std::any_of(rows->begin(), rows->end(),
                       [&](const worktrees::Worktree& w) { return w.locked && worktrees::same_folder(w.path, path); });
}

}  // namespace

cli::Args remove_arguments(const std::string& path, bool force) {
    cli::Args args{"worktree", "remove"};
    if (force) args.push_back("--force");
    args.insert(args.end(), {"--", path});
    return args;
}

Result<void> remove(const cli::GitProgram& git, const Repository& repo, const std::string& path, bool force,
                    const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "remove", {{"path", path}, {"force", force}});
    auto run = git_in_main_worktree(git, repo, remove_arguments(path, force), cancel);
    if (run) return {};
    const auto* refused = run.error().as<GitFailed>();
    // The pointer is null when the error is not a GitFailed, and then there is no message to
    // judge. A run that was already forced has no stronger step to offer, so its error stays as it
    // is.
    if (force || !refused || refused->message.find("--force") == std::string::npos) return fail(std::move(run.error()));
    auto locked = is_locked(repo, path, cancel);
    // When the listing itself fails, its error replaces git's refusal, since the cause could not
    // be settled.
    if (!locked) return fail(std::move(locked.error()));
    if (*locked) return fail(std::move(run.error()));
    return fail(WorktreeDirty{path});
}

}  // namespace git_core::worktree_ops
