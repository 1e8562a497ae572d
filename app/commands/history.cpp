// The history commands: merge, rebase, cherry_pick and revert answer an
// operation outcome, sequencer continues, skips or aborts the operation in
// progress, and operation_state names it.
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/history_args.hpp"
#include "app/commands/history_json.hpp"
#include "app/ops.hpp"
#include "git_core/repository/operation_state.hpp"
#include "git_core/history/pick.hpp"
#include "git_core/history/rebase.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace app::commands {

namespace {

// The history commands log under the branch commands' target, as the conflict
// commands do: the log filters written for these commands name that one.
constexpr std::string_view kTarget = "talvoru_lib::commands::branches";

namespace history = git_core::history;
using history::OperationOutcome;

// The common ending of the changing commands below: the outcome is turned into JSON through
// to_json, and an operation that failed is left to reply.outcome to answer.
void answer_outcome(const Reply& reply, ops::Outcome<OperationOutcome> out) {
    reply.outcome(std::move(out), [](const OperationOutcome& o) { return to_json(o); });
}

void merge(Call& call) {
    auto args = call.args().common(Arg{"rev", read::string}, Arg{"mode", read_merge_mode});
    if (!args) return call.reply().args_error(args.error());
    // These names refer into `args` and are no copies, so moving one into the work below empties
    // it here. The span has to read them before that move.
    auto& [common, rev, mode] = *args;
    platform::log::Span span(
        kTarget, "merge",
        {{"repo", common.repo}, {"rev", rev}, {"mode", history::merge_mode_debug(mode)}, {"op_id", common.op_id}});
    // The revision is checked after the span opens, so a refused one is still logged, and before
    // the work is handed over, so it never reaches the engine.
    if (auto ok = validate_rev("rev", rev); !ok) return call.reply().error(ok.error());
    // The work takes ownership of the revision, since a reference into this function's arguments
    // would dangle if it ran after the return.
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [rev = std::move(rev), mode](const auto& git, const auto& repo, const auto& cancel) {
            return history::merge(git, repo, rev, mode, cancel);
        },
        answer_outcome);
}

void rebase(Call& call) {
    auto args = call.args().common(Arg{"onto", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, onto] = *args;
    platform::log::Span span(kTarget, "rebase", {{"repo", common.repo}, {"onto", onto}, {"op_id", common.op_id}});
    if (auto ok = validate_rev("onto", onto); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [onto = std::move(onto)](const auto& git, const auto& repo, const auto& cancel) {
            return history::rebase(git, repo, onto, cancel);
        },
        answer_outcome);
}

// cherry_pick and revert: the same arguments and checks.
template <class Op>
void pick_command(Call& call, std::string_view name, Op op) {
    // The two callers differ only in the name that is logged and the engine function in `op`; an
    // argument or rule changed here changes for both.
    auto args = call.args().common(Arg{"revs", read::strings});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, revs] = *args;
    // The list is logged as one field joined by spaces: the revisions a1 and b2 appear as "a1 b2".
    // An empty list gives an empty field, as its refusal comes only afterwards.
    platform::log::Span span(
        kTarget, name,
        {{"repo", common.repo}, {"revs", fmt::format("{}", fmt::join(revs, " "))}, {"op_id", common.op_id}});
    if (auto ok = validate_revs("revs", revs); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [op, revs = std::move(revs)](const auto& git, const auto& repo, const auto& cancel) {
            return op(git, repo, revs, cancel);
        },
        answer_outcome);
}

void cherry_pick(Call& call) { pick_command(call, "cherry_pick", history::cherry_pick); }
void revert(Call& call) { pick_command(call, "revert", history::revert); }

// The command's own wording of the engine's two refusals.
std::optional<CommandError> command_refusal(git_core::OperationKind kind, history::SequencerAction action) {
    // The engine decides whether the action is refused, and this function only words it. Any
    // refusal with an operation in progress gets the merge text, so a further refusal in the
    // engine would need its own branch here.
    if (!history::sequencer_refusal(kind, action)) return std::nullopt;
    std::string_view detail = kind == git_core::OperationKind::none
                                  ? "no merge, rebase, cherry-pick or revert is in progress"
                                  : "a merge has no skip";
    return CommandError::invalid_argument("action", detail);
}

void sequencer(Call& call) {
    auto args = call.args().common(Arg{"action", read_sequencer_action});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, action] = *args;
    platform::log::Span span(
        kTarget, "sequencer",
        {{"repo", common.repo}, {"action", history::sequencer_action_debug(action)}, {"op_id", common.op_id}});
    // StopDetail::none is passed here, an argument that the other changing commands of this group
    // leave out.
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [action](const auto& git, const auto& repo, const auto& cancel) -> CommandResult<OperationOutcome> {
            // The state is read inside the work, just before the engine call, rather than when the
            // arguments are parsed, so the refusal matches what the repository holds at that
            // point. For example, "skip" during a merge ends here with "a merge has no skip".
            if (auto refusal = command_refusal(git_core::operation_state(repo), action)) return fail(*refusal);
            // The refusal above is a CommandError while the engine has its own error type;
            // to_outcome brings the engine's result to the one return type that the lambda spells
            // out.
            return ops::to_outcome(history::sequencer(git, repo, action, cancel));
        },
        answer_outcome, StopDetail::none);
}

void operation_state(Call& call) {
    auto common = call.args().common();
    if (!common) return call.reply().args_error(common.error());
    platform::log::Span span(kTarget, "operation_state", {{"repo", common->repo}, {"op_id", common->op_id}});
    // This command only reads, so it runs as a cancellable read under the read deadline. The work
    // ignores git and the cancel argument because the repository alone gives the state.
    run_cancellable_on(
        call, *common, ops::kReadDeadline,
        [](const auto&, const auto& repo, const auto&) -> git_core::Result<std::string> {
            // The name is copied into a string so that the answer owns its text.
            return std::string(git_core::operation_kind_name(git_core::operation_state(repo)));
        },
        [](const Reply& reply, ops::Outcome<std::string> out) { reply.outcome(std::move(out)); });
}

}  // namespace

// The handlers sit in an unnamed namespace, so this registration is how code elsewhere reaches
// them. The strings are the names that calls use and must stay in step with the callers.
void register_history(Dispatcher& d) {
    d.add("merge", merge);
    d.add("rebase", rebase);
    d.add("cherry_pick", cherry_pick);
    d.add("revert", revert);
    d.add("sequencer", sequencer);
    d.add("operation_state", operation_state);
}

}  // namespace app::commands
