// The index's unmerged stages per path, as git lists them: the entries of an
// unmerged path (ls-files -u), and the resolve-undo record git keeps of a
// path whose conflict was resolved (ls-files --resolve-undo); and the paths
// the index holds.
#pragma once

#include "git_core/cli/runner.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace git_core::sides {

struct StageEntry {
    std::string mode;  // "100644", "160000", ...
    std::string id;    // object id text
    bool operator==(const StageEntry&) const = default;
};

// Slots for stage 1 (base), 2 (ours) and 3 (theirs).
struct Stages {
    std::array<std::optional<StageEntry>, 3> slots;
    const std::optional<StageEntry>& base() const { return slots[0]; }
    const std::optional<StageEntry>& ours() const { return slots[1]; }
    const std::optional<StageEntry>& theirs() const { return slots[2]; }
    bool has_submodule() const;  // a slot with mode 160000
    bool operator==(const Stages&) const = default;
};

// Keyed by the path's bytes as git lists them, UTF-8 or not.
using StageMap = std::map<std::string, Stages>;

// NUL-separated "MODE ID STAGE\tPATH" records; records of another stage or
// without a path are skipped, a later record for the same slot wins.
StageMap parse_stage_records(std::string_view output);

// "ls-files -u -z" in `root`: the unmerged entries of the whole repository.
Result<StageMap> index_stages(const cli::GitProgram& git, const std::filesystem::path& root,
                              const cli::ReadCancelFlag& cancel);
// "ls-files --resolve-undo -z": the stages of resolved conflicts that git
// can still bring back.
Result<StageMap> resolve_undo_stages(const cli::GitProgram& git, const std::filesystem::path& root,
                                     const cli::ReadCancelFlag& cancel);
// "ls-files -z": every path the index holds, at any stage.
Result<std::set<std::string>> index_paths(const cli::GitProgram& git, const std::filesystem::path& root,
                                          const cli::ReadCancelFlag& cancel);
// Whether `paths` holds an entry inside the folder `path`, or one at a
// folder that `path` lies in: the index has no room for `path` itself.
bool place_taken(const std::set<std::string>& paths, const std::string& path);

}  // namespace git_core::sides
