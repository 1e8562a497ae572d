// The revision-list walk: the engine of every walk whose filter names paths.
// A long-lived `git rev-list --stdin` child selects the commits; its output
// reaches the engine through a bounded line queue, and the engine reads,
// filters and turns each commit into a row (without lanes).
#pragma once

#include "git_core/cli/program.hpp"
#include "git_core/walk/filter.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/walk/engine.hpp"
#include "git_core/walk/types.hpp"

#include <memory>
#include <string>
#include <vector>

namespace git_core::cli_walk {

// "rev-list", "--stdin", ["--date-order"], "--", ":(literal){path}"...
std::vector<std::string> rev_list_args(walk::WalkOrder order, const std::vector<std::string>& paths);
// Each tip's 40 digits and a line feed; then "^" and the excluded commit.
std::string stdin_text(const walk::ScopeTips& tips);
// The error of a rev-list that ended with a non-zero code.
EngineError exit_error(std::string_view command_text, std::optional<std::int32_t> code, std::string_view error_output);

inline constexpr auto kSilence = std::chrono::milliseconds(50);
inline constexpr auto kPageAge = std::chrono::milliseconds(200);

Result<std::unique_ptr<walk::WalkEngine>> start(const cli::GitProgram& git, const Repository& repository,
                                                const walk::WalkRequest& request, const cli::ReadCancelFlag& cancel);

}  // namespace git_core::cli_walk
