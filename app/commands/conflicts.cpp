// The conflict commands: the conflict list and the sides of the operation in
// progress (reading, cancellable), marking paths resolved, taking a side and
// bringing conflicts back (changing).
#include "app/commands/conflicts_args.hpp"
#include "app/commands/conflicts_json.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/ops.hpp"
#include "git_core/sides/conflicts.hpp"
#include "git_core/sides/operation_sides.hpp"
#include "git_core/sides/restore_conflicts.hpp"
#include "git_core/staging/paths.hpp"
#include "platform/log.hpp"

namespace app::commands {

namespace {

// The commands here log under the branches target, so a log filter has to name that one to see
// them.
constexpr std::string_view kTarget = "talvoru_lib::commands::branches";

namespace sides = git_core::sides;

void conflicts(Call& call) {
    auto common = call.args().common();
    if (!common) return call.reply().args_error(common.error());
    platform::log::Span span(kTarget, "conflicts", {{"repo", common->repo}, {"op_id", common->op_id}});
    run_cancellable_on(
        call, *common, ops::kReadDeadline,
        [](const auto& git, const auto& repo, const auto& cancel) {
            // The list is made with the git program and the repository's root folder, whereas
            // operation_sides below works from the repository object alone.
            return sides::conflict_list(git, repo.root(), cancel);
        },
        [](const Reply& reply, ops::Outcome<std::vector<sides::Conflict>> out) {
            // Wrapped in a lambda because to_json has several overloads, and the list's type picks
            // the right one.
            reply.outcome(std::move(out), [](const auto& list) { return to_json(list); });
        });
}

void operation_sides(Call& call) {
    auto common = call.args().common();
    if (!common) return call.reply().args_error(common.error());
    platform::log::Span span(kTarget, "operation_sides", {{"repo", common->repo}, {"op_id", common->op_id}});
    run_cancellable_on(
        call, *common, ops::kReadDeadline,
        [](const auto&, const auto& repo, const auto&) {
            // A second span, opened inside the task, so that the engine's part is logged apart
            // from the command's own.
            platform::log::Span engine("git_core::git2_engine::sides", "operation_sides");
            return sides::operation_sides(repo);
        },
        [](const Reply& reply, ops::Outcome<std::optional<sides::OperationSides>> out) {
            // Having no operation in progress is a success, not an error: the empty optional is
            // answered as null.
            reply.outcome(std::move(out), [](const auto& found) { return to_json(found); });
        });
}

// The very work of stage_paths: what marks a conflict resolved is git's add.
void mark_resolved(Call& call) {
    auto args = call.args().common(Arg{"paths", read::strings});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, paths] = *args;
    // Only the number of paths is logged. It is read here, before the lambda below takes the list
    // by move.
    platform::log::Span span(kTarget, "mark_resolved",
                             {{"repo", common.repo}, {"paths", paths.size()}, {"op_id", common.op_id}});
    // This is the general path rule alone; take_side and restore_conflicts add the check that a
    // path is spelled as git lists it.
    if (auto ok = validate_repo_paths("paths", paths); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [paths = std::move(paths)](const auto& git, const auto& repo, const auto& cancel) {
            // paths is the lambda's own list here, so its count still holds although the outer one
            // has been moved from.
            platform::log::Span engine("git_core::git2_engine::staging", "stage_paths", {{"paths", paths.size()}});
            return git_core::staging::stage_paths(git, repo, paths, cancel);
        },
        answer_null);
}

// One side holds for the whole list: a caller who wants ours for some paths and theirs for others
// has to call twice.
void take_side(Call& call) {
    auto args = call.args().common(Arg{"paths", read::strings}, Arg{"side", read_side});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, paths, side] = *args;
    platform::log::Span span(
        kTarget, "take_side",
        {{"repo", common.repo}, {"paths", paths.size()}, {"side", sides::side_debug(side)}, {"op_id", common.op_id}});
    // Past the general rule, a path must be spelled as git lists it: "src/a.txt" meets that, while
    // "/src/a.txt", "src/" and "src//a.txt" do not. One such path refuses the whole call, before a
    // change is started for the others.
    if (auto ok = validate_conflict_paths("paths", paths); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [paths = std::move(paths), side](const auto& git, const auto& repo, const auto& cancel) {
            platform::log::Span engine("git_core::git2_engine::sides", "take_side");
            return sides::take_side(git, repo, paths, side, cancel);
        },
        answer_null);
}

// Has the same frame and the same path rule as take_side, but names no side, since it brings the
// conflict itself back.
void restore_conflicts(Call& call) {
    auto args = call.args().common(Arg{"paths", read::strings});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, paths] = *args;
    platform::log::Span span(kTarget, "restore_conflicts",
                             {{"repo", common.repo}, {"paths", paths.size()}, {"op_id", common.op_id}});
    if (auto ok = validate_conflict_paths("paths", paths); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [paths = std::move(paths)](const auto& git, const auto& repo, const auto& cancel) {
            platform::log::Span engine("git_core::git2_engine::sides", "restore_conflicts");
            return sides::restore_conflicts(git, repo, paths, cancel);
        },
        answer_null);
}

}  // namespace

// The first two only read and go through run_cancellable_on with the read deadline; the other
// three change the repository and go through run_changing_on with the change deadline. A command
// added here has to pick the pair that fits its work.
void register_conflicts(Dispatcher& d) {
    d.add("conflicts", conflicts);
    d.add("operation_sides", operation_sides);
    d.add("mark_resolved", mark_resolved);
    d.add("take_side", take_side);
    d.add("restore_conflicts", restore_conflicts);
}

}  // namespace app::commands
