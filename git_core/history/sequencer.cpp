/*
 * Drives an operation already in progress one step: continue, skip or abort. The kind of operation
 * is read from the repository, checked against the action and then used as the git verb. A
 * continue also records HEAD and the conflict list first, so that a run that changed nothing can
 * be told from a new stop. After success the state is read again, in case the operation is still
 * open.
 */
#include "git_core/history/sequencer.hpp"

#include "git_core/branches/head.hpp"
#include "git_core/repository/operation_state.hpp"
#include "git_core/history/run_outcome.hpp"

#include <fmt/format.h>

#include <array>

namespace git_core::history {

namespace {

// Indexed by the action's value: the order must match SequencerAction.
constexpr std::array<std::string_view, 3> kOptions{"--continue", "--skip", "--abort"};

Result<OperationSnapshot> snapshot(const cli::GitProgram& git, const Repository& repo,
                                   const cli::ReadCancelFlag& cancel) {
    auto head = branches::head_id(repo);
    if (!head) return fail(std::move(head.error()));
    auto conflicts = sides::conflict_list(git, repo.root(), cancel);
    if (!conflicts) return fail(std::move(conflicts.error()));
    return OperationSnapshot{std::move(*head), std::move(*conflicts)};
}

}  // namespace

std::string_view sequencer_action_debug(SequencerAction action) {
    static constexpr std::array<std::string_view, 3> names{"Continue", "Skip", "Abort"};
    return names[static_cast<std::size_t>(action)];
}

std::optional<std::string_view> sequencer_refusal(OperationKind kind, SequencerAction action) {
    if (kind == OperationKind::none) return "no merge, rebase, cherry-pick or revert is in progress";
    if (kind == OperationKind::merge && action == SequencerAction::skip)
        return "a merge cannot skip; continue or abort it";
    return std::nullopt;
}

Result<OperationOutcome> sequencer(const cli::GitProgram& git, const Repository& repo, SequencerAction action,
                                   const cli::CancelFlag& cancel) {
    OperationKind kind = operation_state(repo);
    if (auto refusal = sequencer_refusal(kind, action)) return fail(EngineError::other(std::string(*refusal)));
    std::optional<OperationSnapshot> before;
    // Only a continue needs the comparison: it exits with an error while the old conflicts are
    // unresolved, which would otherwise look like a fresh stop. The snapshot must be taken before
    // git runs.
    if (action == SequencerAction::continue_op) {
        auto taken = snapshot(git, repo, cancel);
        if (!taken) return fail(std::move(taken.error()));
        before = std::move(*taken);
    }
    // A rebase with skip gives "rebase --skip". The refusal above has already ruled out none,
    // which has no git verb.
    cli::Args args{std::string(operation_kind_name(kind)), std::string(kOptions[static_cast<std::size_t>(action)])};
    auto outcome = run_for_outcome(git, repo, args, OutcomeKind::done, before, cancel);
    if (!outcome || outcome->kind != OutcomeKind::done) return outcome;
    // git can finish without ending the operation (an abort that found HEAD
    // moved by a cut pick leaves the pick's state): "done" must not hide it.
    OperationKind left = operation_state(repo);
    if (left != OperationKind::none) {
        std::string note = fmt::format("a {} is still in progress", operation_kind_name(left));
        // The kind stays "done"; the note goes on its own line after any warnings from git,
        // keeping the field at one warning per line.
        outcome->warning = outcome->warning ? *outcome->warning + "\n" + note : note;
    }
    return outcome;
}

}  // namespace git_core::history
