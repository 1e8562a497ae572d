// The worktree commands: list the worktrees, add, remove, lock, unlock and
// prune a linked worktree, and path_exists, which tells whether a folder is
// already taken.
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/worktrees_args.hpp"
#include "app/commands/worktrees_json.hpp"
#include "app/ops.hpp"
#include "app/runtime.hpp"
#include "git_core/refs/refs.hpp"
#include "git_core/worktree_ops/add.hpp"
#include "git_core/worktree_ops/lock.hpp"
#include "git_core/worktree_ops/prune.hpp"
#include "git_core/worktree_ops/remove.hpp"
#include "git_core/worktrees/worktrees.hpp"
#include "platform/log.hpp"
#include "text/trim.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::worktrees";
// list_worktrees logs under the target it had among the repository commands.
constexpr std::string_view kListTarget = "talvoru_lib::commands::repo";
constexpr auto kProbeLimit = std::chrono::seconds(2);

namespace wo = git_core::worktree_ops;
using git_core::worktrees::Worktree;

// Follows links: a link whose target is missing does not exist.
bool metadata_readable(const std::string& path) {
    struct stat st {};
    // Any failure of stat counts as false, not just a missing file: a parent folder that may not
    // be searched gives false too. So false does not prove that the path is free, and git still
    // has the last word when a worktree is added.
    return ::stat(path.c_str(), &st) == 0;
}

// git would refuse a branch that another worktree holds, after making the folder.
CommandResult<void> require_free_local_branch(const git_core::Repository& repo, const std::string& name,
                                              const git_core::cli::ReadCancelFlag& cancel) {
    auto refs = git_core::refs::list(repo, cancel);
    if (!refs) return fail(CommandError::from_engine(std::move(refs.error())));
    // Names are compared only among local branches, so a tag or remote branch with the same name
    // neither satisfies nor blocks the request. The first match decides; the refusal after the
    // loop is reached only when the whole list held no such branch.
    for (const auto& ref : *refs) {
        if (ref.kind != git_core::refs::RefKind::local_branch || ref.name != name) continue;
        if (ref.worktree) return fail(CommandError::invalid_argument("name", "checked out in a worktree already"));
        return {};
    }
    return fail(CommandError::invalid_argument("name", "not a local branch"));
}

// Turns an engine result into a command result, so that a task can return the engine call
// directly. The if constexpr is needed because a void result has no value to move out, and the
// other branch would not compile for it.
template <class T>
CommandResult<T> from_engine(git_core::Result<T> r) {
    if (!r) return fail(CommandError::from_engine(std::move(r.error())));
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*r);
}

// Checks the request's text first, then does the rest in a background task: probe the folder, open
// the repository, check an existing branch, run the add. Each step returns its own error, so
// nothing is created unless all the earlier ones passed.
void worktree_add(Call& call) {
    auto args = call.args().common(Arg{"request", read_worktree_add});
    if (!args) return call.reply().args_error(args.error());
    // These names refer into args. The task's captures move the request out of it, so the log span
    // and the validation have to come before that.
    auto& [common, request] = *args;
    platform::log::Span span(
        kTarget, "worktree_add",
        {{"repo", common.repo}, {"request", wo::add_request_debug(request)}, {"op_id", common.op_id}});
    // Needs neither disk nor repository, so a malformed request is answered without starting a
    // task.
    if (auto ok = validate_worktree_add(request); !ok) return call.reply().error(ok.error());
    ops::run_cancellable(
        call.shared_state(), common.op_id, ops::kChangeDeadline,
        [state = call.shared_state(), repo = common.repo,
         request = std::move(request)](CancelHandle cancel) -> CommandResult<Worktree> {
            // The folder is refused before the repository is opened, so this
            // command opens it here instead of through run_cancellable_on.
            if (metadata_readable(request.path))
                return fail(CommandError::invalid_argument("path", "the folder exists"));
            auto handle = state->repository(repo);
            if (!handle) return fail(CommandError::from_engine(std::move(handle.error())));
            // Only an existing branch is looked up beforehand. A new branch's name and start, or a
            // detached revision, have passed the text checks alone and are left for git to judge.
            if (const auto* b = std::get_if<wo::ExistingBranch>(&request.branch)) {
                if (auto ok = require_free_local_branch(**handle, b->name, *cancel); !ok) return fail(ok.error());
            }
            // The flag that could stop the branch lookup is handed on to the add, so one
            // cancellation covers both.
            return from_engine(wo::add(state->git_program, **handle, request, *cancel));
        },
        [reply = call.reply()](ops::Outcome<Worktree> out) {
            reply.outcome(std::move(out), [](const Worktree& w) { return to_json(w); });
        });
}

// Removes a linked worktree after two checks that need the opened repository and therefore run
// inside the task: the path must be a linked worktree, and it must not be the one this repository
// was opened on.
void worktree_remove(Call& call) {
    auto args = call.args().common(Arg{"path", read::string}, Arg{"force", read::boolean});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, path, force] = *args;
    platform::log::Span span(kTarget, "worktree_remove",
                             {{"repo", common.repo}, {"path", path}, {"force", force}, {"op_id", common.op_id}});
    if (auto ok = validate_worktree_path(path); !ok) return call.reply().error(ok.error());
    run_cancellable_on(
        call, common, ops::kChangeDeadline,
        [path = std::move(path), force = force](const auto& git, const auto& repo,
                                                const auto& cancel) -> CommandResult<void> {
            // Refuses the main worktree and any folder that git does not list, before the engine
            // is asked to delete something.
            if (auto ok = require_linked_worktree(repo, path, cancel); !ok) return ok;
            // Removing the worktree the repository was opened on would pull the
            // folder out from under everything that reads it.
            if (same_worktree_path(repo.root(), path))
                return fail(CommandError::invalid_argument("path", "the open repository; open another worktree first"));
            // force reaches only the engine's remove; the two refusals above hold whether it is
            // true or false.
            return from_engine(wo::remove(git, repo, path, force, cancel));
        },
        answer_null);
}

// Locks a linked worktree, with an optional reason that is checked only when it holds more than
// white space.
void worktree_lock(Call& call) {
    auto args = call.args().common(Arg{"path", read::string});
    if (!args) return call.reply().args_error(args.error());
    // Two layers: the outer result says whether the argument could be read, the inner optional
    // whether a reason was given. Hence *reason is the optional and **reason its text.
    auto reason = call.args().optional_string("reason");
    if (!reason) return call.reply().args_error(reason.error());
    auto& [common, path] = *args;
    platform::log::Span span(
        kTarget, "worktree_lock",
        {{"repo", common.repo}, {"path", path}, {"reason", reason->value_or("None")}, {"op_id", common.op_id}});
    if (auto ok = validate_worktree_path(path); !ok) return call.reply().error(ok.error());
    // validate_short_text refuses blank text as "empty", but a blank reason is allowed here, so it
    // skips the check. "usb disk" is checked for length, leading dash and NUL; a missing reason or
    // "  " goes on to the engine unchanged.
    if (*reason && !text::is_blank(**reason)) {
        if (auto ok = validate_short_text("reason", **reason); !ok) return call.reply().error(ok.error());
    }
    run_cancellable_on(
        call, common, ops::kReadDeadline,
        [path = std::move(path), reason = std::move(*reason)](const auto& git, const auto& repo,
                                                              const auto& cancel) -> CommandResult<void> {
            // The listing is read inside the task, right before the lock, so the path is judged
            // against the worktrees as they are then.
            if (auto ok = require_linked_worktree(repo, path, cancel); !ok) return ok;
            return from_engine(wo::lock(git, repo, path, reason, cancel));
        },
        answer_null);
}

// The counterpart of worktree_lock, with the same path checks in the same order but no reason to
// read.
void worktree_unlock(Call& call) {
    auto args = call.args().common(Arg{"path", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, path] = *args;
    platform::log::Span span(kTarget, "worktree_unlock",
                             {{"repo", common.repo}, {"path", path}, {"op_id", common.op_id}});
    if (auto ok = validate_worktree_path(path); !ok) return call.reply().error(ok.error());
    run_cancellable_on(
        call, common, ops::kReadDeadline,
        [path = std::move(path)](const auto& git, const auto& repo, const auto& cancel) -> CommandResult<void> {
            if (auto ok = require_linked_worktree(repo, path, cancel); !ok) return ok;
            return from_engine(wo::unlock(git, repo, path, cancel));
        },
        answer_null);
}

// Takes no path, so it has no path check: the engine decides which entries go. The strings it
// returns are the answer as they stand, with no converter.
void worktree_prune(Call& call) {
    auto common = call.args().common();
    if (!common) return call.reply().args_error(common.error());
    platform::log::Span span(kTarget, "worktree_prune", {{"repo", common->repo}, {"op_id", common->op_id}});
    // A changing command: cancel_operation never cuts git's prune half way,
    // and the program's end lets it end; its deadline still stops it.
    run_changing_on(
        call, *common, ops::kReadDeadline,
        [](const auto& git, const auto& repo, const auto& cancel) { return wo::prune(git, repo, cancel); },
        [](const Reply& reply, ops::Outcome<std::vector<std::string>> out) { reply.outcome(std::move(out)); },
        StopDetail::none);
}

// A probe of a hung network folder may never return: the answer after 2 s is
// false, and the late probe's answer is dropped.
void path_exists(Call& call) {
    auto path = call.args().string("path");
    if (!path) return call.reply().args_error(path.error());
    platform::log::Span span(kTarget, "path_exists", {{"path", *path}});
    if (auto ok = validate_worktree_path(*path); !ok) return call.reply().error(ok.error());
    // Shared by the probe and the answer. A probe that outlives the deadline still writes to this
    // flag, so it cannot live on this function's stack.
    auto found = std::make_shared<bool>(false);
    // on_deadline stays empty because a blocked stat has no cancel flag to raise; the race merely
    // stops waiting for it.
    ops::detail::race(
        *call.state().runtime, kProbeLimit,
        ops::detail::Race{
            .work = [found, path = std::move(*path)] { *found = metadata_readable(path); },
            .on_deadline = {},
            .settle =
                [found, reply = call.reply()](ops::detail::End end, std::string why) {
                    // Only a probe that failed is reported as an error; a deadline is an ordinary
                    // answer of false.
                    if (end == ops::detail::End::failed)
                        return reply.error(CommandError::internal(fmt::format("path probe failed: {}", why)));
                    // The order of the two operands matters: the flag is read only after the probe
                    // has completed. After a deadline the probe may still be writing it, and
                    // reading it then would be a data race.
                    reply.ok(shell::Json(end == ops::detail::End::completed && *found));
                },
        });
}

void list_worktrees(Call& call) {
    auto args = call.args().common();
    if (!args) return call.reply().args_error(args.error());
    platform::log::Span span(kListTarget, "list_worktrees", {{"repo", args->repo}, {"op_id", args->op_id}});
    // The git program goes unused: the listing needs just the repository and the cancel flag.
    run_cancellable_on(
        call, *args, ops::kReadDeadline,
        [](const git_core::cli::GitProgram&, const git_core::Repository& repo,
           const git_core::cli::ReadCancelFlag& cancel) { return git_core::worktrees::list(repo, cancel); },
        [](const Reply& reply, ops::Outcome<std::vector<Worktree>> out) {
            // The lambda picks the overload for a list of rows; worktree_add uses the one for a
            // single worktree.
            reply.outcome(std::move(out), [](auto rows) { return to_json(rows); });
        });
}

}  // namespace

// The handlers are local to this source file, so this registration is the only way to reach them.
// The strings are the names callers use, and changing one breaks its callers.
void register_worktrees(Dispatcher& d) {
    d.add("list_worktrees", list_worktrees);
    d.add("worktree_add", worktree_add);
    d.add("worktree_remove", worktree_remove);
    d.add("worktree_lock", worktree_lock);
    d.add("worktree_unlock", worktree_unlock);
    d.add("worktree_prune", worktree_prune);
    d.add("path_exists", path_exists);
}

}  // namespace app::commands
