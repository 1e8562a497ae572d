/*
 * Moves HEAD or its branch between two commits in three stages. Checks under the repository's lock
 * come first: valid ids, no operation in the way, and HEAD attached or detached as the request
 * says. The lock is then released and git's update-ref makes the move, conditional on the old
 * commit. ORIG_HEAD is written only after that succeeds. A refused update is examined afterwards
 * to tell a moved HEAD from another failure.
 */
#include "git_core/branches/move_head.hpp"

#include "git_core/libgit2/read_again.hpp"
#include "git_core/repository/full_hash.hpp"
#include "git_core/branches/head.hpp"
#include "git_core/cli/plain.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/staging/commit_context.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

namespace git_core::branches {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::branches";

EngineError held(std::string reason) { return HeadHeld{std::move(reason)}; }

// The old id needs only to be a full hash, since update-ref compares it later; the new one must
// also name a commit found in this repository.
Result<void> check_commit_ids(git_repository* raw, const HeadMove& move) {
    if (!parse_full_hash(move.from)) return fail(RefNotFound{move.from});
    auto to = parse_full_hash(move.to);
    if (!to) return fail(RefNotFound{move.to});
    git2::Commit commit;
    if (git_commit_lookup(commit.out(), raw, &*to) != 0) return fail(RefNotFound{move.to});
    return {};
}

Result<void> check_not_held(git_repository* raw) {
    if (auto reason = hold_reason(git_repository_state(raw))) return fail(held(*reason));
    // A to-do list can remain between two steps of a sequence when the repository state names no
    // operation, so it is tested separately.
    if (const char* dir = git_repository_path(raw); dir && staging::sequencer_todo(dir))
        return fail(held("a cherry-pick or revert sequence is in progress"));
    git2::Index index;
    if (git2::read_index_again_while_changing(raw, index.out()) != 0)
        return fail(EngineError::other(git2::last_message()));
    // Conflicts can also exist with no operation recorded, for example after applying a stash.
    if (git_index_has_conflicts(index.get())) return fail(held("the index holds conflicts"));
    return {};
}

// HEAD's commit for a "HEAD moved" message; empty when it names none.
std::string head_commit_text(git_repository* raw) {
    git2::Reference head;
    if (git_repository_head(head.out(), raw) != 0) return {};
    const git_oid* target = git_reference_target(head.get());
    return target ? oid_text(*target) : std::string();
}

// HEAD must be detached when no branch is named, else on exactly that branch.
Result<void> check_shape(git_repository* raw, const HeadMove& move) {
    git2::Reference head;
    // HEAD is looked up unresolved, because git_repository_head would return the branch behind it
    // and hide whether HEAD is detached.
    if (git_reference_lookup(head.out(), raw, "HEAD") != 0) return fail(EngineError::other(git2::last_message()));
    const char* symbolic = git_reference_symbolic_target(head.get());
    // With HEAD on "refs/heads/main" only a request naming exactly that branch passes; with a
    // detached HEAD only a request naming no branch does.
    bool same = symbolic ? (move.branch && *move.branch == symbolic) : !move.branch;
    if (same) return {};
    return fail(HeadMoved{move.from, head_commit_text(raw)});
}

// One lock covers the three checks, so they run in sequence under it. HEAD's commit is not
// compared with the old id here; update-ref does that at the moment of writing.
Result<void> check_before_move(const Repository& repo, const HeadMove& move) {
    auto locked = repo.lock();
    if (auto ok = check_commit_ids(locked.raw, move); !ok) return ok;
    if (auto ok = check_not_held(locked.raw); !ok) return ok;
    return check_shape(locked.raw, move);
}

// update-ref refused: "HEAD moved" unless HEAD still is at `from`, when git's
// own message tells why.
EngineError refused_update(const Repository& repo, const HeadMove& move, EngineError git_error) {
    // head_id takes the repository's lock itself, so this runs after the checks have released
    // theirs.
    auto head = head_id(repo);
    if (!head) return git_error;
    if (!*head) return HeadMoved{move.from, ""};
    if (**head == move.from) return git_error;
    return HeadMoved{move.from, **head};
}

}  // namespace

// The sequence and rebase variants share one text with their basic form. Any state not listed
// counts as no operation and lets the move go on.
std::optional<std::string> hold_reason(int repository_state) {
    std::string_view operation;
    switch (repository_state) {
        case GIT_REPOSITORY_STATE_MERGE: operation = "a merge"; break;
        case GIT_REPOSITORY_STATE_REVERT:
        case GIT_REPOSITORY_STATE_REVERT_SEQUENCE: operation = "a revert"; break;
        case GIT_REPOSITORY_STATE_CHERRYPICK:
        case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE: operation = "a cherry-pick"; break;
        case GIT_REPOSITORY_STATE_BISECT: operation = "a bisect"; break;
        case GIT_REPOSITORY_STATE_REBASE:
        case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
        case GIT_REPOSITORY_STATE_REBASE_MERGE: operation = "a rebase"; break;
        case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
        case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE: operation = "a git am"; break;
        default: return std::nullopt;
    }
    return fmt::format("{} is in progress", operation);
}

Result<void> move_head(const cli::GitProgram& git, const Repository& repo, const HeadMove& move,
                       const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "move_head", {{"from", move.from}, {"to", move.to}});
    if (auto ok = check_before_move(repo, move); !ok) return ok;
    std::string ref = move.branch.value_or("HEAD");
    // The last argument is the old value git must still find in the reference, so a change made
    // since the checks makes the update fail and is not overwritten.
    auto moved = cli::run_plain(
        git, repo.root(),
        {"update-ref", "-m", fmt::format("reset: moving to {}", move.to), "--", ref, move.to, move.from}, cancel);
    if (!moved) {
        const auto* failed = moved.error().as<GitFailed>();
        // Only a git run that ended with an exit code can mean a refused update; other failures go
        // back unchanged.
        if (failed == nullptr || !failed->exit_code) return moved;
        return fail(refused_update(repo, move, std::move(moved.error())));
    }
    // HEAD has moved (a write marked before git started): ORIG_HEAD follows
    // whatever the deadline.
    const cli::ReadCancelFlag never{false};
    // No old value is given here, so ORIG_HEAD is replaced whatever it held.
    auto orig = cli::run_plain(git, repo.root(),
                               {"update-ref", "-m", "reset: updating ORIG_HEAD", "--", "ORIG_HEAD", move.from}, never);
    if (!orig)
        platform::log::event(kTarget, platform::log::Level::warn, "ORIG_HEAD was not written",
                             {{"error", orig.error().message()}});
    return {};
}

}  // namespace git_core::branches
