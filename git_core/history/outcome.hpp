// The one answer of operations that may stop on conflicts, and the rule that
// turns a finished git run into that answer or into git's failure.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/sides/conflicts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::history {

enum class OutcomeKind : std::uint8_t { fast_forward, merged, done, up_to_date, conflicts };

struct OperationOutcome {
    OutcomeKind kind = OutcomeKind::done;
    std::optional<std::string> hash;         // HEAD's commit after the run; absent on an unborn branch
    std::vector<sides::Conflict> conflicts;  // empty unless kind is conflicts
    // git's "warning: " lines, as it printed them, one per line; absent when
    // it gave none (an abort that does not rewind a moved HEAD says so here).
    std::optional<std::string> warning{};
    bool operator==(const OperationOutcome&) const = default;
};

// HEAD and the conflict list before a run, to tell afterwards whether the
// run stopped on conflicts of its own.
struct OperationSnapshot {
    std::optional<std::string> hash;
    std::vector<sides::Conflict> conflicts;
};

// The lines of git's error text that begin with "warning: ", joined by "\n".
std::optional<std::string> git_warnings(std::string_view err);

// "fast-forward", "merged", "done", "up-to-date", "conflicts".
std::string_view outcome_kind_name(OutcomeKind kind);

// Exit 0 gives `kind` with HEAD; exit 1 with an operation in progress and
// (new) conflicts gives the "conflicts" outcome; every other end is git's
// failure for `args`. Either outcome carries git's warnings.
Result<OperationOutcome> outcome_after(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                                       cli::GitOutput run, OutcomeKind kind,
                                       const std::optional<OperationSnapshot>& snapshot,
                                       const cli::ReadCancelFlag& cancel);

}  // namespace git_core::history
