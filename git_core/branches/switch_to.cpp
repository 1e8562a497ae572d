/*
 * Maps the two alternatives of SwitchTarget to arguments for git switch and to a text for the log.
 * switch_to puts the text in its span, runs the arguments in the repository's root and returns
 * what run_plain answers.
 */
#include "git_core/branches/switch_to.hpp"

#include "git_core/cli/plain.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

namespace git_core::branches {

std::string switch_target_debug(const SwitchTarget& target) {
    // A null get_if leaves only SwitchDetached, so the std::get below finds its alternative.
    if (const auto* branch = std::get_if<SwitchToBranch>(&target))
        return fmt::format("Branch {{ name: \"{}\" }}", branch->name);
    return fmt::format("Detached {{ rev: \"{}\" }}", std::get<SwitchDetached>(target).rev);
}

cli::Args switch_args(const SwitchTarget& target) {
    // Without --detach git takes only a branch here; a tag or commit id needs the other form.
    if (const auto* branch = std::get_if<SwitchToBranch>(&target)) return {"switch", "--", branch->name};
    return {"switch", "--detach", "--", std::get<SwitchDetached>(target).rev};
}

Result<void> switch_to(const cli::GitProgram& git, const Repository& repo, const SwitchTarget& target,
                       const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "switch", {{"target", switch_target_debug(target)}});
    return cli::run_plain(git, repo.root(), switch_args(target), cancel);
}

}  // namespace git_core::branches
