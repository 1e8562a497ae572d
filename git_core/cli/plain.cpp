/*
 * Passes on a run's own error unchanged and builds one from the output and arguments when git ends
 * unsuccessfully.
 */
#include "git_core/cli/plain.hpp"

namespace git_core::cli {

Result<void> run_plain(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                       const ReadCancelFlag& cancel) {
    auto run = run_git_env(git, cwd, args, cancel);
    if (!run) return fail(std::move(run.error()));
    if (!run->success()) return fail(failure(*run, args));
    return {};
}

}  // namespace git_core::cli
