/*
 * Composes one sentence on where the repository stands from three fresh reads: HEAD's id, the
 * operation in progress, and a git status with a time limit. state_after_stop does the reading and
 * passes the results on; describe_state works on text alone and starts nothing. A status that
 * fails shortens the sentence instead of failing the call.
 */
#include "git_core/branches/state_after_stop.hpp"

#include "git_core/branches/head.hpp"
#include "git_core/repository/operation_state.hpp"

#include <fmt/format.h>

#include <chrono>

namespace git_core::branches {

namespace {

// Status reads the work tree: bounded, so an answer after a cut is not held
// up by a huge repository.
constexpr std::chrono::seconds kStatusLimit{5};

std::string count_text(std::size_t n, std::string_view what) {
    return fmt::format("{} {} {}", n, n == 1 ? "path" : "paths", what);
}

}  // namespace

std::string describe_state(std::string_view porcelain, const std::optional<std::string>& head,
                           std::string_view operation, bool status_read) {
    std::string branch;
    std::size_t unmerged = 0, changed = 0, untracked = 0;
    // One line per pass. Lines with other prefixes, such as "# branch.oid", match nothing below
    // and are skipped.
    while (!porcelain.empty()) {
        std::size_t end = porcelain.find('\n');
        std::string_view line = porcelain.substr(0, end);
        // 14 is the length of "# branch.head ", so "# branch.head main" leaves "main". In the
        // entries, "1 " is an ordinary change and "2 " a rename or copy; both count as changed.
        if (line.starts_with("# branch.head ")) branch = std::string(line.substr(14));
        else if (line.starts_with("u ")) ++unmerged;
        else if (line.starts_with("1 ") || line.starts_with("2 ")) ++changed;
        else if (line.starts_with("? ")) ++untracked;
        // The last line may lack its line break. Without this exit npos + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        if (end == std::string_view::npos) break;
        porcelain.remove_prefix(end + 1);
    }
    std::string text = "git was stopped; the repository now has ";
    if (!head) text += "no commit yet";
    else text += "HEAD at " + *head;
    if (branch == "(detached)") text += " (detached)";
    else if (!branch.empty()) text += " on " + branch;
    if (operation != "none") text += fmt::format(", a {} in progress", operation);
    // Must come before the counts: with no status text they are all zero, and the sentence would
    // claim that nothing changed.
    if (!status_read) return text + "; its files could not be read";
    if (unmerged) text += ", " + count_text(unmerged, "in conflict");
    if (changed) text += ", " + count_text(changed, "changed");
    if (untracked) text += ", " + count_text(untracked, "untracked");
    if (!unmerged && !changed && !untracked) text += ", nothing changed in its files";
    return text;
}

std::string state_after_stop(const cli::GitProgram& git, const Repository& repo) {
    // The operation's own flag is set by now: these reads get one of their own.
    const cli::ReadCancelFlag unset{false};
    auto head = head_id(repo);
    std::string_view operation = operation_kind_name(operation_state(repo));
    auto status = cli::read_run([&] {
        // --no-optional-locks keeps status from taking the index lock just to store a refreshed
        // index.
        return cli::run_git_env_within(git, repo.root(),
                                       {"--no-optional-locks", "status", "--porcelain=v2", "--branch"}, cli::base_env(),
                                       unset, kStatusLimit);
    });
    // Output counts only when git ran and succeeded; text from a failed run is dropped whole, as
    // its counts could be too low.
    bool read = status && status->success();
    return describe_state(read ? std::string_view(status->out) : std::string_view(), head ? *head : std::nullopt,
                          operation, read);
}

}  // namespace git_core::branches
