// The steps of a folder walk, handed one at a time to the reconciliation.
// Paths are rebuilt from their components ("/" joined, no "." or empty parts).
#pragma once

#include "repo_index/records.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace app::scan {

namespace step {

// A requested folder begins.
struct FolderStarted {
    std::filesystem::path folder;
};
// Every 50th folder listed in the whole scan; counts run over all requested folders.
struct Progress {
    std::filesystem::path folder;
    std::uint64_t scanned = 0;
    std::uint64_t found = 0;
};
// A repository or linked worktree found under a requested folder.
struct Candidate {
    std::filesystem::path path;
    std::string name;
    std::filesystem::path scan_root;
    repo_index::RepoKind kind = repo_index::RepoKind::main;
    std::optional<std::filesystem::path> parent_path;  // a worktree's main repository
};
// A requested folder's walk is over; `found` counts its candidates.
struct FolderDone {
    std::filesystem::path folder;
    std::uint64_t found = 0;
};
// A requested folder could not be listed; nothing else follows for it.
struct FolderError {
    std::filesystem::path folder;
    std::string reason;
};

}  // namespace step

using ScanStep =
    std::variant<step::FolderStarted, step::Progress, step::Candidate, step::FolderDone, step::FolderError>;

}  // namespace app::scan
