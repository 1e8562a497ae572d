/*
 * Turns an add request into git arguments, runs git in the main worktree and finds the new
 * worktree's row in a fresh listing. Before git starts, add records whether the path exists, which
 * registrations there are and where a new branch would begin. Only a cancelled run uses these
 * records, to tell what this add made from what was there before. The repository lock is taken in
 * short stretches and is not held while git runs.
 */
#include "git_core/worktree_ops/add.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/libgit2/last_error.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/worktree_ops/add_rollback.hpp"
#include "git_core/worktrees/main_worktree.hpp"
#include "platform/log.hpp"
#include "text/json_string.hpp"

#include <fmt/format.h>
#include <git2/branch.h>
#include <git2/refs.h>
#include <git2/repository.h>

#include <algorithm>

namespace git_core::worktree_ops {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "git_core::git2_engine::worktree_ops";

// The text as a JSON string, for the request's debug form.
std::string quoted(const std::string& s) {
    std::string out;
    text::append_json_string(out, s);
    return out;
}

// A remote-tracking start must be fetched by exactly one remote, or git
// cannot record an upstream for the new branch.
Result<void> check_trackable(const Repository& repo, const NewBranch& branch) {
    // An absent track and a false one both skip the check, as does any start outside
    // refs/remotes/, such as a local branch or a commit id.
    if (branch.track != true || !branch.start.starts_with("refs/remotes/")) return {};
    auto locked = repo.lock();
    git2::Buf remote;
    if (git_branch_remote_name(&remote.b, locked.raw, branch.start.c_str()) == 0) return {};
    return fail(EngineError::other(fmt::format("{} cannot be tracked: no remote, or more than one, fetches it ({})",
                                               branch.start, git2::last_message())));
}

// Where a new branch will be made, when it does not exist yet: a cancelled add
// deletes the branch only while it still points there. Nothing when the
// branch exists (git refuses it, and it is not ours to delete) or the start
// does not resolve (git makes no branch then).
std::optional<std::string> new_branch_start(const Repository& repo, const NewBranch& branch) {
    auto locked = repo.lock();
    git2::Reference existing;
    // Any answer but "not found" counts as existing, a failed lookup included, so in doubt the
    // branch is never deleted.
    if (git_reference_lookup(existing.out(), locked.raw, ("refs/heads/" + branch.name).c_str()) != GIT_ENOTFOUND)
        return std::nullopt;
    auto start = resolve::revision(locked.raw, branch.start);
    if (!start) return std::nullopt;
    return oid_text(*start);
}

}  // namespace

// For an existing branch dev at /w this gives WorktreeAdd { path: "/w", branch: Existing { name:
// "dev" } }.
std::string add_request_debug(const AddRequest& request) {
    std::string shape = std::visit(
        [](const auto& b) -> std::string {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, NewBranch>) {
                std::string track = b.track ? (*b.track ? "Some(true)" : "Some(false)") : "None";
                return fmt::format("New {{ name: {}, start: {}, track: {} }}", quoted(b.name), quoted(b.start), track);
            } else if constexpr (std::is_same_v<B, ExistingBranch>) {
                return fmt::format("Existing {{ name: {} }}", quoted(b.name));
            } else {
                return fmt::format("Detached {{ rev: {} }}", quoted(b.rev));
            }
        },
        request.branch);
    return fmt::format("WorktreeAdd {{ path: {}, branch: {} }}", quoted(request.path), shape);
}

cli::Args add_arguments(const AddRequest& request) {
    cli::Args args{"worktree", "add"};
    std::visit(
        [&](const auto& b) {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, NewBranch>) {
                if (b.track) args.push_back(*b.track ? "--track" : "--no-track");
                // The "--" keeps a path that begins with a dash from being read as an option.
                // Branch topic from main at ../wt with track false gives: worktree add --no-track
                // -b topic -- ../wt main.
                args.insert(args.end(), {"-b", b.name, "--", request.path, b.start});
            } else if constexpr (std::is_same_v<B, ExistingBranch>) {
                args.insert(args.end(), {"--", request.path, b.name});
            } else {
                args.insert(args.end(), {"--detach", "--", request.path, b.rev});
            }
        },
        request.branch);
    return args;
}

Result<worktrees::Worktree> add(const cli::GitProgram& git, const Repository& repo, const AddRequest& request,
                                const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "add", {{"path", request.path}});
    const auto* new_branch = std::get_if<NewBranch>(&request.branch);
    if (new_branch) {
        // Runs before git has made anything, so a refusal here leaves nothing to roll back.
        if (auto ok = check_trackable(repo, *new_branch); !ok) return fail(std::move(ok.error()));
    }
    cli::Args args = add_arguments(request);
    auto main = worktrees::main_worktree(repo, cancel);
    if (!main) return fail(std::move(main.error()));
    fs::path common;
    {
        // The block ends the lock before new_branch_start takes its own and before git runs. The
        // path is copied out of libgit2's string while the lock is held.
        auto locked = repo.lock();
        common = git_repository_commondir(locked.raw);
    }
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link at the path counts as existing
    // and keeps the roll-back away from it.
    bool existed = fs::exists(fs::symlink_status(request.path, ec));
    auto before = registration_entries(common);
    // Must be read before git runs: afterwards the branch would exist, and nothing would show
    // whether this add had made it.
    auto made_at = new_branch ? new_branch_start(repo, *new_branch) : std::nullopt;

    auto run = worktrees::run_git_or_fail(git, main->path, worktrees::with_git_dir(*main, args), cancel);
    if (!run) {
        // Other failures are returned without a roll-back. When the path already existed, folder,
        // registration and branch are all left as they are.
        if (run.error().is<Cancelled>() && !existed) {
            // The branch goes only once no registration can still hold it checked out.
            if (roll_back_add(git, *main, common, request.path, before) && made_at)
                roll_back_new_branch(git, *main, new_branch->name, *made_at);
        }
        return fail(std::move(run.error()));
    }
    auto locked = repo.lock();
    auto rows = worktrees::list_entries(locked.raw, cancel);
    if (!rows) return fail(std::move(rows.error()));
    auto added = std::find_if(rows->begin(), rows->end(), [&](const worktrees::Worktree& w) {
        return worktrees::same_folder(w.path, request.path);
    });
    // git succeeded, yet no listed row has the requested folder: that is reported as an error, and
    // nothing is rolled back.
    if (added == rows->end()) return fail(EngineError::other(fmt::format("git added no worktree at {}", request.path)));
    return std::move(*added);
}

}  // namespace git_core::worktree_ops
