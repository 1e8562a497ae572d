// The rows of `repos`: recording opens, marking missing, storing a repository
// with its project membership, writing summaries, reading rows, forgetting
// repositories no project holds. Every function runs on the connection of the
// locked index slot; times are seconds supplied by the caller.
#pragma once

#include "repo_index/database.hpp"
#include "repo_index/records.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace repo_index {

class Statement;

// Where a repository is: the input of upsert_repository.
struct RepositoryPlace {
    std::filesystem::path path;                        // the work tree's root
    std::string name;                                  // display name
    std::filesystem::path scan_root;                   // the scanned folder it was found under; empty: added by path
    std::optional<std::filesystem::path> parent_path;  // a linked worktree's main repository
    RepoKind kind = RepoKind::main;
};

enum class UpsertOutcome : std::uint8_t {
    stored,
    not_stored,  // the scan root has no folder project; nothing was written
};

// The 22 columns every `repos` reader selects, in the order read_repository_row expects.
extern const char* const REPO_COLUMNS;

// Converts one row of REPO_COLUMNS; a value of the wrong type, invalid UTF-8
// or a count outside 0..2^32-1 is a database error.
Result<RepoEntry> read_repository_row(const Statement& row);

// Stamps `last_opened_at` and clears `missing`; answers the rows changed (0 or 1).
Result<int> mark_opened(Database& db, const std::filesystem::path& path, std::int64_t now);
// Sets only the missing flag; answers the rows changed (0 or 1).
Result<int> set_missing(Database& db, const std::filesystem::path& path, bool missing);
// Stores the row and its membership in one immediate transaction; must not
// run inside another transaction.
Result<UpsertOutcome> upsert_repository(Database& db, const RepositoryPlace& place, std::int64_t now);
// Writes the summary columns, `refreshed_at` = now and `missing` = 0;
// answers the rows changed (0 or 1).
Result<int> update_summary(Database& db, const std::filesystem::path& path, const RepoSummary& summary,
                           std::int64_t now);
// The row stored under exactly that path, if any.
Result<std::optional<RepoEntry>> repository(Database& db, const std::filesystem::path& path);
// Every row, by name (ASCII case folded), then path.
Result<std::vector<RepoEntry>> repositories(Database& db);
// Deletes the rows of the given paths that no project holds (and, when asked,
// their annotations); answers the deleted paths in byte order. Runs inside
// the caller's transaction.
Result<std::vector<std::string>> forget_paths(Database& db, std::vector<std::string> paths, bool drop_annotations);

// A path as index text: UTF-8, with U+FFFD for each invalid byte sequence.
std::string path_text(const std::filesystem::path& path);

}  // namespace repo_index
