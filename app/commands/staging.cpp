// The staging commands: whole paths (stage_paths, unstage_paths,
// discard_paths) and selections of lines (apply_selection). All of them
// change the repository, so they run on the changing runner.
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/staging_args.hpp"
#include "app/ops.hpp"
#include "app/validate.hpp"
#include "git_core/staging/paths.hpp"
#include "git_core/staging/selection_apply.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::staging";
constexpr auto kSelectionDeadline = std::chrono::seconds(30);
// Counts the lines of all hunks of a selection together, selected or not.
constexpr std::size_t kMaxSelectionLines = 200000;

namespace st = git_core::staging;
using Paths = std::vector<std::string>;

// stage_paths and unstage_paths: the same arguments and checks.
template <class Op>
void path_list_command(Call& call, std::string_view name, Op op) {
    // Common arguments and `paths` are read in one step, so a single rejection answers for
    // whichever of them is wrong.
    auto args = call.args().common(Arg{"paths", read::strings});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, paths] = *args;
    // Logs how many paths there are, not their names. The count must be taken here, because the
    // list is moved into the task below.
    platform::log::Span span(kTarget, name, {{"repo", common.repo}, {"op_id", common.op_id}, {"paths", paths.size()}});
    if (auto ok = validate_repo_paths("paths", paths); !ok) return call.reply().error(ok.error());
    // The task owns the path list and a copy of `op`, so it does not depend on the locals of this
    // function. `op` is called with the repository first opened by the runner and returns the
    // engine's result as it is.
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [op, paths = std::move(paths)](const auto& git, const auto& repository, const auto& cancel) {
            return op(git, repository, paths, cancel);
        },
        answer_null);
}

// The two commands differ just in the logged name and the engine function.
void stage_paths(Call& call) { path_list_command(call, "stage_paths", st::stage_paths); }
void unstage_paths(Call& call) { path_list_command(call, "unstage_paths", st::unstage_paths); }

// Either list may be empty, but not both. With tracked [] and untracked ["a.txt"], the first check
// is skipped and the second one runs.
Check check_discard_lists(const Paths& tracked, const Paths& untracked) {
    // When both are empty the error is filed under "tracked", as an error carries one argument
    // name.
    if (tracked.empty() && untracked.empty())
        return std::unexpected(CommandError::invalid_argument("tracked", "empty"));
    // An empty list is skipped so that it does not reach validate_repo_paths; the other list alone
    // is enough for a valid request.
    if (!tracked.empty())
        if (auto ok = validate_repo_paths("tracked", tracked); !ok) return ok;
    if (!untracked.empty())
        if (auto ok = validate_repo_paths("untracked", untracked); !ok) return ok;
    return {};
}

// Follows the same order as the path list commands: read, open the span, check, run. A request
// refused by the check never reaches the runner, so nothing is discarded for a list with one bad
// path.
void discard_paths(Call& call) {
    auto args = call.args().common(Arg{"tracked", read::strings}, Arg{"untracked", read::strings});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, tracked, untracked] = *args;
    // Takes both counts before the lists are moved into the task.
    platform::log::Span span(
        kTarget, "discard_paths",
        {{"repo", common.repo}, {"op_id", common.op_id}, {"tracked", tracked.size()}, {"untracked", untracked.size()}});
    if (auto ok = check_discard_lists(tracked, untracked); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [tracked = std::move(tracked), untracked = std::move(untracked)](const auto& git, const auto& repository,
                                                                         const auto& cancel) {
            return st::discard_paths(git, repository, tracked, untracked, cancel);
        },
        answer_null);
}

// Runs the plain tests on path and size first and leaves the engine's own check_selection for
// last, so that one sees a selection with at least one selected line and a bounded size.
Check check_selection_args(const st::PatchSelection& selection, st::PatchTarget target) {
    if (auto ok = validate_repo_path("path", selection.path); !ok) return ok;
    if (selection.hunks.empty()) return std::unexpected(CommandError::invalid_argument("hunks", "empty"));
    std::size_t lines = 0;
    // The sum runs over the hunks: 150000 and 60000 lines make 210000 and are refused, though each
    // hunk alone would pass. Exactly 200000 is accepted.
    for (const auto& hunk : selection.hunks) lines += hunk.lines.size();
    if (lines > kMaxSelectionLines)
        return std::unexpected(
            CommandError::invalid_argument("hunks", fmt::format("more than {} lines", kMaxSelectionLines)));
    // One hunk with a selected line is enough; other hunks may have none as far as this test goes.
    if (!std::ranges::any_of(selection.hunks, st::holds_selected_line))
        return std::unexpected(CommandError::invalid_argument("hunks", "no selected line"));
    // Depends on the target as well as the selection. The engine gives just a text, which is
    // wrapped here as an error of the `hunks` argument.
    if (auto ok = st::check_selection(selection, target); !ok)
        return std::unexpected(CommandError::invalid_argument("hunks", ok.error()));
    return {};
}

// Like the commands above, but with its own 30 s deadline in place of the shared one for changes.
void apply_selection(Call& call) {
    auto args = call.args().common(Arg{"target", read_patch_target}, Arg{"selection", read_patch_selection});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, target, selection] = *args;
    platform::log::Span span(kTarget, "apply_selection",
                             {{"repo", common.repo},
                              {"op_id", common.op_id},
                              {"path", selection.path},
                              {"target", st::patch_target_span_name(target)}});
    // Must run before the selection is moved into the task; after that the local one no longer
    // holds its hunks.
    if (auto ok = check_selection_args(selection, target); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, common, kSelectionDeadline,
        [target, selection = std::move(selection)](const auto& git, const auto& repository, const auto& cancel) {
            return st::apply_selection(git, repository, selection, target, cancel);
        },
        answer_null);
}

}  // namespace

// Connects the names the page calls to their handlers. path_list_command is not registered itself,
// since it needs an engine function as well as the call.
void register_staging(Dispatcher& d) {
    d.add("stage_paths", stage_paths);
    d.add("unstage_paths", unstage_paths);
    d.add("discard_paths", discard_paths);
    d.add("apply_selection", apply_selection);
}

}  // namespace app::commands
