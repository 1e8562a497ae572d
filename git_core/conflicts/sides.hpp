// The index's unmerged stages, as git's file listing shows them.
#pragma once

#include "git_core/cli/runner.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace git_core::sides {

struct Stage {
    std::string mode;  // "100644"
    std::string id;    // 40 hexadecimal digits
};

// Stages 1 (base), 2 (ours), 3 (theirs) at indexes 0..2.
using StageMap = std::map<std::string, std::array<std::optional<Stage>, 3>, std::less<>>;

// "git ls-files -u -z" read into a map; git's failure is the answer.
Result<StageMap> index_stages(const cli::GitProgram& git, const std::filesystem::path& cwd, const cli::CancelFlag& cancel);
// The NUL-separated records of "ls-files -u -z".
StageMap parse_stages(std::string_view listing);
// The listed paths that have no unmerged stage, in list order.
std::vector<std::string> paths_without_stages(const std::vector<std::string>& paths, const StageMap& stages);

}  // namespace git_core::sides
