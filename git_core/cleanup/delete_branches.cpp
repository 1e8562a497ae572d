/*
 * Walks a list of branches and turns the fate of each into an outcome, in the order given. A
 * branch passes a tip check, the removal of its linked worktree if it has one, a second tip check
 * and then `git branch -D`. The steps before the deletion hand back an optional outcome: a value
 * ends the branch there, nothing lets it go on. BranchRun carries from step to step whether
 * writing has begun and whether a worktree went, so a stay after the removal still reports it.
 */
#include "git_core/cleanup/delete_branches.hpp"

#include "git_core/cleanup/names.hpp"
#include "git_core/cli/path_list.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/text.hpp"
#include "git_core/worktrees/main_worktree.hpp"
#include "git_core/worktree_ops/remove.hpp"
#include "git_core/worktrees/worktrees.hpp"
#include "platform/log.hpp"

namespace git_core::cleanup {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "git_core::git2_engine::cleanup";

// The log's spelling of a reason, apart from the one stay_reason_text gives: worktree_moved is
// "WorktreeMoved" here and "worktree-moved" there. A new enumerator needs a case in both, else it
// reads as failed.
std::string_view debug_form(StayReason r) {
    switch (r) {
        case StayReason::moved: return "Moved";
        case StayReason::missing: return "Missing";
        case StayReason::worktree_moved: return "WorktreeMoved";
        case StayReason::worktree: return "Worktree";
        case StayReason::failed: return "Failed";
        case StayReason::stopped: return "Stopped";
    }
    return "Failed";
}

// Builds the outcomes with `deleted` false, so each stay is logged once, here. The message is not
// in the log event; it travels in the outcome alone.
DeleteOutcome branch_stays(const BranchToDelete& b, StayReason reason, std::optional<std::string> message,
                           bool worktree_removed) {
    platform::log::event(kTarget, platform::log::Level::info, "a branch of the cleanup stays",
                         {{"branch", b.name}, {"reason", debug_form(reason)}, {"worktree_removed", worktree_removed}});
    return {b.name, false, reason, std::move(message), worktree_removed};
}

// Nothing when the branch still points at its tip.
std::optional<DeleteOutcome> check_tip(const Repository& repo, const BranchToDelete& b, bool worktree_removed) {
    std::optional<StayReason> reason;
    std::optional<std::string> message;
    {
        // The lock covers just the lookup and is released before branch_stays logs. `ref` is
        // declared after `locked`, so it is freed first, still under the lock.
        auto locked = repo.lock();
        git2::Reference ref;
        std::string name = "refs/heads/" + b.name;
        int rc = git_reference_lookup(ref.out(), locked.raw, name.c_str());
        if (rc == GIT_ENOTFOUND) {
            reason = StayReason::missing;
        } else if (rc != 0) {
            reason = StayReason::failed;
            // Read straight after the failing lookup, as a later libgit2 call could replace the
            // error text.
            message = EngineError::other(git2::last_message()).message();
        } else if (const git_oid* target = git_reference_target(ref.get()); !target) {
            // libgit2 gives no direct target for a symbolic reference, so a branch that merely
            // points to another ref counts as missing and is kept.
            reason = StayReason::missing;
        } else if (oid_text(*target) != b.tip) {
            reason = StayReason::moved;
        }
    }
    if (!reason) return std::nullopt;
    return branch_stays(b, *reason, std::move(message), worktree_removed);
}

// Asks for a fresh listing. A listing that fails counts as still listed, so a worktree is reported
// as gone only when a listing without it proves that.
bool still_listed(const Repository& repo, const fs::path& folder) {
    git_core::cli::ReadCancelFlag never{false};
    auto rows = worktrees::list(repo, never);
    if (!rows) return true;
    return std::ranges::any_of(*rows, [&](const auto& row) { return worktrees::same_folder(row.path, folder); });
}

// One branch under way. Its first write (its worktree's removal, else its
// deletion) is the last look at the operation's flag: from there the branch
// runs to its end, each git run within its own limit, and the answer waits
// for it.
struct BranchRun {
    // Held by reference: the flag must outlive the run.
    const cli::CancelFlag& cancel;
    bool begun = false;
    bool worktree_removed = false;
    // Once granted, `begun` answers without asking the flag again. If the worktree was removed and
    // a cancel arrives after that, the branch deletion still goes ahead. A refusal is not
    // remembered, so callers must leave the branch when they get false.
    bool may_write() { return begun || (begun = cancel.begin_write()); }
};

// Unforced, so git's own refusal (changes, untracked files, a lock) becomes
// the outcome's message. A write: bounded like every git run of a branch,
// never stopped half way.
Result<void> remove_within(const cli::GitProgram& git, const Repository& repo, const fs::path& folder) {
    platform::log::Span span("git_core::git2_engine::worktree_ops", "remove_within", {{"path", path_text(folder)}});
    git_core::cli::ReadCancelFlag never{false};
    // git is run from the main worktree's folder, so its working directory is not the folder it is
    // about to remove.
    auto main = worktrees::main_worktree(repo, never);
    if (!main) return fail(std::move(main.error()));
    const cli::Args args = worktrees::with_git_dir(*main, worktree_ops::remove_arguments(path_text(folder), false));
    auto run = cli::run_git_env_within(git, main->path, args, {}, never, cli::kStepLimit);
    // Two kinds of failure: the run gave no result at all, or git ran and exited with an error, in
    // which case the error is built from its output and arguments.
    if (!run) return fail(std::move(run.error()));
    if (!run->success()) return fail(cli::failure(*run, args));
    return {};
}

// Removes the branch's worktree when it still holds the branch. Nothing
// means go on; the run tells whether a worktree went.
std::optional<DeleteOutcome> clear_worktree(const cli::GitProgram& git, const Repository& repo, bool fold,
                                            const BranchToDelete& b, BranchRun& run) {
    // The worktree noted in `b` may be out of date, so the decision rests on a new listing. The
    // refusals below come before may_write, so a branch turned down here does not mark the flag as
    // writing.
    git_core::cli::ReadCancelFlag never{false};
    auto rows = worktrees::list(repo, never);
    if (!rows) return branch_stays(b, StayReason::failed, outcome_message(rows.error()), false);
    const fs::path folder = *b.worktree;
    auto row = std::ranges::find_if(*rows, [&](const auto& r) { return worktrees::same_folder(r.path, folder); });
    if (row == rows->end()) return std::nullopt;  // gone already
    // A worktree with a detached HEAD has no branch and counts as moved too. With `fold` set,
    // "Topic" and "topic" are the same branch.
    if (!row->branch || !same_branch_name(fold, *row->branch, b.name))
        return branch_stays(b, StayReason::worktree_moved, std::nullopt, false);
    // The main worktree and the one that is open are never removed.
    if (row->is_main) return branch_stays(b, StayReason::worktree, "the main worktree is never removed", false);
    if (worktrees::same_folder(row->path, repo.root()))
        return branch_stays(b, StayReason::worktree, "the open repository; open another worktree first", false);
    if (!run.may_write()) return branch_stays(b, StayReason::stopped, std::nullopt, false);
    // git's own refusal is kept as the message (not the "dirty" answer of worktree_remove).
    auto gone = remove_within(git, repo, folder);
    if (gone) {
        // Set before returning, so that a later stay, such as a tip that moved meanwhile, still
        // says the worktree is gone.
        run.worktree_removed = true;
        return std::nullopt;
    }
    // A removal that reports an error, for instance at its time limit, may still have taken the
    // worktree away. The listing decides what the outcome says, not the error.
    return branch_stays(b, StayReason::worktree, outcome_message(gone.error()), !still_listed(repo, folder));
}

DeleteOutcome delete_one(const cli::GitProgram& git, const Repository& repo, bool fold, const BranchToDelete& b,
                         const cli::CancelFlag& cancel) {
    // Checked before the worktree is touched: a branch that has moved or vanished keeps its
    // worktree.
    if (auto stays = check_tip(repo, b, false)) return std::move(*stays);
    BranchRun run{cancel};
    if (b.worktree)
        if (auto stays = clear_worktree(git, repo, fold, b, run)) return std::move(*stays);
    const bool removed = run.worktree_removed;
    // Checked again because the branch can move while the worktree is being removed, and `branch
    // -D` does not compare the tip itself.
    if (auto stays = check_tip(repo, b, removed)) return std::move(*stays);
    // Passes at once when a worktree was removed. For a branch without one, or whose worktree had
    // already gone, this is where the flag is asked.
    if (!run.may_write()) return branch_stays(b, StayReason::stopped, std::nullopt, removed);
    // `-D` skips git's own test for unmerged commits, which leaves the tip checks above as the
    // guard. The `--` keeps a name from being read as an option.
    const cli::Args args{"branch", "-D", "--", b.name};
    git_core::cli::ReadCancelFlag never{false};
    auto deleted = cli::run_git_env_within(git, repo.root(), args, cli::base_env(), never, cli::kStepLimit);
    // Folds a run that gave no result and one that finish_with_input rejects into one error,
    // reported as failed.
    Result<cli::GitOutput> checked = deleted ? cli::finish_with_input(args, std::move(*deleted)) : std::move(deleted);
    if (!checked) return branch_stays(b, StayReason::failed, outcome_message(checked.error()), removed);
    return {b.name, true, std::nullopt, std::nullopt, removed};
}

}  // namespace

std::string_view stay_reason_text(StayReason r) {
    switch (r) {
        case StayReason::moved: return "moved";
        case StayReason::missing: return "missing";
        case StayReason::worktree_moved: return "worktree-moved";
        case StayReason::worktree: return "worktree";
        case StayReason::failed: return "failed";
        case StayReason::stopped: return "stopped";
    }
    return "failed";
}

std::string outcome_message(const EngineError& error) {
    // Output that is empty or just white space falls through to the general message, so the user
    // does not get a blank reason.
    if (auto* f = error.as<GitFailed>()) {
        std::string_view detail = trim(f->message);
        if (!detail.empty()) return std::string(detail);
    }
    return error.message();
}

Result<std::vector<DeleteOutcome>> delete_branches(const cli::GitProgram& git, const Repository& repo,
                                                   const std::vector<BranchToDelete>& branches,
                                                   const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "delete_branches", {{"branches", branches.size()}});
    // Read once for the whole list, as it costs a git run.
    const bool fold = ignore_case(git, repo.root());
    std::vector<DeleteOutcome> outcomes;
    outcomes.reserve(branches.size());
    for (const auto& b : branches) {
        // Branches after a cancel still get an outcome, without a lookup, so the result has one
        // entry per input in the same order. If a name is listed twice and the first deletion
        // succeeds, the second entry reads missing.
        if (cancel.load()) outcomes.push_back(branch_stays(b, StayReason::stopped, std::nullopt, false));
        else outcomes.push_back(delete_one(git, repo, fold, b, cancel));
    }
    return outcomes;
}

}  // namespace git_core::cleanup
