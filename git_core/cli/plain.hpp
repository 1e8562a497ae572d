// A git run judged by its exit code alone: the branch, tag, switch and reset
// commands need nothing of git's output.
#pragma once

#include "git_core/cli/runner.hpp"

#include <filesystem>

namespace git_core::cli {

// Runs `args` in `cwd` under `cancel`; exit code 0 is success, any other end
// is git's failure for `args`.
Result<void> run_plain(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                       const ReadCancelFlag& cancel);
// A git run that may write (see as_write).
inline Result<void> run_plain(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                              const CancelFlag& cancel) {
    return as_write(cancel, [&] { return run_plain(git, cwd, args, static_cast<const ReadCancelFlag&>(cancel)); });
}

}  // namespace git_core::cli
