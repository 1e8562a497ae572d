/*
 * Decides what a finished git run means. Success is paired with HEAD's commit; a failure becomes a
 * conflicts outcome only if the exit status, the repository's state and the conflict list all
 * agree, and otherwise stays git's failure. Warnings are picked from git's error text in both
 * outcomes.
 */
#include "git_core/history/outcome.hpp"

#include "git_core/branches/head.hpp"
#include "git_core/repository/operation_state.hpp"

#include <array>

namespace git_core::history {

namespace {

// A run that stopped with its own conflicts leaves a list that is not empty
// and, when a snapshot was taken, differs from it in HEAD or in the list.
bool stopped_on_conflicts(const std::optional<std::string>& head, const std::vector<sides::Conflict>& conflicts,
                          const std::optional<OperationSnapshot>& snapshot) {
    if (conflicts.empty()) return false;
    if (!snapshot) return true;
    return !(head == snapshot->hash && conflicts == snapshot->conflicts);
}

}  // namespace

// "warning: a\r\nhint: b\nwarning: c" gives "warning: a\nwarning: c": the carriage return goes,
// and lines with other beginnings are skipped. A last line without a newline still counts.
std::optional<std::string> git_warnings(std::string_view err) {
    std::string found;
    while (!err.empty()) {
        std::size_t end = err.find('\n');
        std::string_view line = err.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("warning: ")) {
            if (!found.empty()) found += '\n';
            found += line;
        }
        if (end == std::string_view::npos) break;
        err.remove_prefix(end + 1);
    }
    if (found.empty()) return std::nullopt;
    return found;
}

std::string_view outcome_kind_name(OutcomeKind kind) {
    // Indexed by the enum's value: the order must match OutcomeKind.
    static constexpr std::array<std::string_view, 5> names{"fast-forward", "merged", "done", "up-to-date", "conflicts"};
    return names[static_cast<std::size_t>(kind)];
}

Result<OperationOutcome> outcome_after(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                                       cli::GitOutput run, OutcomeKind kind,
                                       const std::optional<OperationSnapshot>& snapshot,
                                       const cli::ReadCancelFlag& cancel) {
    if (run.success()) {
        auto head = branches::head_id(repo);
        if (!head) return fail(std::move(head.error()));
        return OperationOutcome{kind, std::move(*head), {}, git_warnings(run.err)};
    }
    // The cheap tests come first, so the conflict list is read only when a stop on conflicts is
    // still possible.
    if (run.status != 1 || operation_state(repo) == OperationKind::none) return fail(cli::failure(run, args));
    auto conflicts = sides::conflict_list(git, repo.root(), cancel);
    if (!conflicts) return fail(std::move(conflicts.error()));
    auto head = branches::head_id(repo);
    if (!head) return fail(std::move(head.error()));
    // Conflicts that were there before, with HEAD unmoved, mean the run achieved nothing; git's
    // own error explains that better than a conflicts outcome would.
    if (!stopped_on_conflicts(*head, *conflicts, snapshot)) return fail(cli::failure(run, args));
    return OperationOutcome{OutcomeKind::conflicts, std::move(*head), std::move(*conflicts), git_warnings(run.err)};
}

}  // namespace git_core::history
