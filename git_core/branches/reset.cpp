/*
 * Resolves a revision to a commit id under the repository's lock, then runs git reset to that id
 * with the option for the chosen mode.
 */
#include "git_core/branches/reset.hpp"

#include "git_core/cli/plain.hpp"
#include "git_core/repository/resolve.hpp"
#include "platform/log.hpp"

#include <array>

namespace git_core::branches {

std::string_view reset_option(ResetMode mode) {
    // Indexed by the mode's numeric value, so the order must match the enumerators of ResetMode.
    static constexpr std::array<std::string_view, 3> options{"--soft", "--mixed", "--hard"};
    return options[static_cast<std::size_t>(mode)];
}

std::string_view reset_mode_debug(ResetMode mode) {
    static constexpr std::array<std::string_view, 3> names{"Soft", "Mixed", "Hard"};
    return names[static_cast<std::size_t>(mode)];
}

Result<void> reset(const cli::GitProgram& git, const Repository& repo, const std::string& rev, ResetMode mode,
                   const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "reset", {{"mode", reset_mode_debug(mode)}});
    // The lambda limits the lock to the look-up, so it is not held while git runs.
    auto id = [&] {
        auto locked = repo.lock();
        return resolve::revision(locked.raw, rev);
    }();
    if (!id) return fail(std::move(id.error()));
    // The trailing "--" makes git read the id as a revision and not as a path.
    return cli::run_plain(git, repo.root(), {"reset", "-q", std::string(reset_option(mode)), oid_text(*id), "--"},
                          cancel);
}

}  // namespace git_core::branches
