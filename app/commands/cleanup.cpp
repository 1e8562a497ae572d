// cleanup_candidates and delete_branches: the branches that could go, and
// the deletion of those the user picked, with their linked worktrees.
#include "app/commands/cleanup_args.hpp"
#include "app/commands/cleanup_json.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/validate.hpp"
#include "git_core/cleanup/candidates.hpp"
#include "git_core/cleanup/delete_branches.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::cleanup";
// With the deadline rule in delete_branches, this also caps the time one call may ask for: 2001
// steps of 600 s.
constexpr std::size_t kMaxDeleteBranches = 1000;
namespace cleanup = git_core::cleanup;

// Each worktree folder comes back in normal form.
Check check_branches(std::vector<cleanup::BranchToDelete>& branches) {
    // An empty list is an error and not a call with nothing to do. A list of 1000 passes, one of
    // 1001 does not.
    if (branches.empty()) return std::unexpected(CommandError::invalid_argument("branches", "empty"));
    if (branches.size() > kMaxDeleteBranches)
        return std::unexpected(
            CommandError::invalid_argument("branches", fmt::format("more than {} branches", kMaxDeleteBranches)));
    for (auto& b : branches) {
        if (auto ok = validate_ref_name("branches.name", b.name); !ok) return ok;
        if (auto ok = validate_full_hash("branches.tip", b.tip); !ok) return ok;
        // A branch without a linked worktree skips the path rule. Otherwise the checked form
        // replaces the text that was sent, so the engine works with the normal form; this is why
        // the list is taken by non-const reference.
        if (b.worktree) {
            auto folder = validate_absolute_path("branches.worktree", *b.worktree);
            if (!folder) return std::unexpected(std::move(folder.error()));
            b.worktree = std::move(*folder);
        }
    }
    return {};
}

void cleanup_candidates(Call& call) {
    auto common = call.args().common();
    if (!common) return call.reply().args_error(common.error());
    platform::log::Span span(kTarget, "cleanup_candidates", {{"repo", common->repo}, {"op_id", common->op_id}});
    // Runs as a cancellable read, with `cancel` handed on to the engine.
    run_cancellable_on(
        call, *common, ops::kReadDeadline,
        [](const auto& git, const auto& repository, const auto& cancel) {
            return cleanup::cleanup_candidates(git, repository, cancel);
        },
        [](const Reply& reply, ops::Outcome<cleanup::CleanupCandidates> out) {
            reply.outcome(std::move(out), [](const auto& result) { return to_json(result); });
        });
}

void delete_branches(Call& call) {
    auto args = call.args().common(Arg{"branches", read_branches});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, branches] = *args;
    // Logs how many branches were sent, not their names. It comes before the check, so a refused
    // empty list shows as 0.
    platform::log::Span span(kTarget, "delete_branches",
                             {{"repo", common.repo}, {"op_id", common.op_id}, {"branches", branches.size()}});
    // Every entry must pass before the engine starts, so one bad entry means that none of the
    // branches is deleted.
    if (auto ok = check_branches(branches); !ok) return call.reply().error(ok.error());
    // A git run of up to 600 s for each of the 2n + 1 steps.
    const auto deadline = ops::Deadline(std::chrono::seconds(600)) * (2 * branches.size() + 1);
    // The deadline is worked out before the list moves into the lambda, because a moved-from
    // vector no longer tells its old size. Three branches give 7 steps and 4200 s.
    run_cancellable_on(
        call, common, deadline,
        [branches = std::move(branches)](const auto& git, const auto& repository, const auto& cancel) {
            return cleanup::delete_branches(git, repository, branches, cancel);
        },
        [](const Reply& reply, ops::Outcome<std::vector<cleanup::DeleteOutcome>> out) {
            reply.outcome(std::move(out), [](const auto& outcomes) { return to_json(outcomes); });
        });
}

}  // namespace

void register_cleanup(Dispatcher& d) {
    d.add("cleanup_candidates", cleanup_candidates);
    d.add("delete_branches", delete_branches);
}

}  // namespace app::commands
