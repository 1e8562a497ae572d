// Readers of the system commands' arguments: debug_emit_repo_changed's
// `payload`.
#pragma once

#include "app/args.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace app::commands {

// The payload of the repo:changed event, as the debug command reads it.
struct RepoChangedArg {
    std::string repo;
    std::vector<std::size_t> kinds;  // positions in "refs", "status", "worktrees", "index"
    std::vector<std::string> paths;
    std::optional<std::vector<std::string>> index_paths;
    bool conflicts_changed = false;
};

// {"repo", "kinds", "paths"}, with "indexPaths" (null when left out) and
// "conflictsChanged" (false when left out).
Read<RepoChangedArg> read_repo_changed(const nlohmann::json& v);
// The record's diagnostic form for the span.
std::string debug_text(const RepoChangedArg& p);

}  // namespace app::commands
