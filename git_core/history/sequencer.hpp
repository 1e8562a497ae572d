// Continuing, skipping or aborting the merge, rebase, cherry-pick or revert in
// progress, whichever it is.
#pragma once

#include "git_core/repository/operation_state.hpp"
#include "git_core/history/outcome.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace git_core::history {

enum class SequencerAction : std::uint8_t { continue_op, skip, abort };

// "Continue", "Skip", "Abort".
std::string_view sequencer_action_debug(SequencerAction action);

// Why `action` cannot run with `kind` in progress: no operation, or a skip of
// a merge; nothing when it can.
std::optional<std::string_view> sequencer_refusal(OperationKind kind, SequencerAction action);

// "VERB --continue|--skip|--abort". A continue that leaves HEAD and the
// conflict list as they were is git's failure, not a new stop on conflicts.
Result<OperationOutcome> sequencer(const cli::GitProgram& git, const Repository& repo, SequencerAction action,
                                   const cli::CancelFlag& cancel);

}  // namespace git_core::history
