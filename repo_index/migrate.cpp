/*
 * Raises the index database from its stored schema version to the current one, a step at a time.
 * migrate reads the version through stored_version and calls apply_step for each number after it;
 * run_step picks the work, an SQL script for the early steps and migrate_projects for the last.
 * The version stamp is written in the same transaction as the step, so a run that stops midway is
 * resumed by the next call at the first step not yet committed.
 */
#include "repo_index/migrate.hpp"

#include "repo_index/clock.hpp"
#include "repo_index/statement.hpp"
#include "repo_index/transaction.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>

namespace repo_index {

namespace {

// Version 1. Its tables are dropped again by steps 2 and 3.
constexpr std::string_view kStep1 = R"sql(
CREATE TABLE repos (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    current_branch TEXT,
    dirty INTEGER NOT NULL DEFAULT 0,
    ahead INTEGER NOT NULL DEFAULT 0,
    behind INTEGER NOT NULL DEFAULT 0,
    last_commit_at INTEGER,
    pinned INTEGER NOT NULL DEFAULT 0,
    last_opened_at INTEGER
);
CREATE TABLE worktrees (
    id INTEGER PRIMARY KEY,
    repo_id INTEGER NOT NULL REFERENCES repos(id) ON DELETE CASCADE,
    path TEXT NOT NULL UNIQUE,
    branch TEXT,
    locked INTEGER NOT NULL DEFAULT 0,
    prunable INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE review_annotations (
    id INTEGER PRIMARY KEY,
    repo_path TEXT NOT NULL,
    target TEXT NOT NULL,
    file_path TEXT NOT NULL,
    hunk_id TEXT,
    annotation_kind TEXT NOT NULL,
    body TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX review_annotations_target ON review_annotations(repo_path, target);
)sql";

// Repositories keyed by path; the data of version 1 is not carried over.
constexpr std::string_view kStep2 = R"sql(
DROP TABLE IF EXISTS worktrees;
DROP TABLE IF EXISTS repos;
CREATE TABLE repos (
    path TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    kind TEXT NOT NULL,
    parent_path TEXT,
    scan_root TEXT,
    current_branch TEXT,
    detached INTEGER NOT NULL DEFAULT 0,
    dirty INTEGER,
    ahead INTEGER,
    behind INTEGER,
    last_commit_at INTEGER,
    pinned INTEGER NOT NULL DEFAULT 0,
    last_opened_at INTEGER,
    refreshed_at INTEGER,
    missing INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX repos_parent ON repos(parent_path);
CREATE INDEX repos_root ON repos(scan_root);
)sql";

// Annotations stored in the old table are dropped, not copied. hunk is an empty string rather than
// NULL when there is none, because SQLite treats NULLs in such a key as distinct and would accept
// the same annotation twice.
constexpr std::string_view kStep3 = R"sql(
DROP TABLE IF EXISTS review_annotations;
CREATE TABLE annotations (
    repo TEXT NOT NULL,
    target TEXT NOT NULL,
    path TEXT NOT NULL,
    hunk TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL,
    value TEXT NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (repo, target, path, hunk, kind)
);
)sql";

// Unlike step 2 this keeps the rows of repos; the added columns start out NULL. A member's path
// does not reference repos, so a membership can exist without a repository row. AUTOINCREMENT
// keeps the id of a deleted project from being used again.
constexpr std::string_view kStep4 = R"sql(
ALTER TABLE repos ADD COLUMN upstream TEXT;
ALTER TABLE repos ADD COLUMN upstream_remote TEXT;
ALTER TABLE repos ADD COLUMN upstream_branch TEXT;
ALTER TABLE repos ADD COLUMN upstream_push_remote TEXT;
ALTER TABLE repos ADD COLUMN operation TEXT;
ALTER TABLE repos ADD COLUMN fetched_at INTEGER;
ALTER TABLE repos ADD COLUMN last_commit_subject TEXT;
CREATE TABLE projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE project_members (
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    path TEXT NOT NULL,
    scope TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (project_id, path, scope)
);
)sql";

Result<std::uint32_t> stored_version(Database& db) {
    auto query = db.prepare("PRAGMA user_version");
    if (!query) return std::unexpected(std::move(query.error()));
    auto row = query->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(DatabaseError{"PRAGMA user_version answered no row"});
    const std::int64_t version = query->integer(0);
    // SQLite keeps this number as a signed value, so a negative one can be read; it is refused
    // before the cast could turn it into a huge version.
    if (version < 0 || version > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(DatabaseError{fmt::format("user_version {} is out of range", version)});
    }
    return static_cast<std::uint32_t>(version);
}

// Scripts are numbered from 1 and the array from 0, so step 4 runs kScripts[3]. Step 5 needs C++
// to derive project names, hence its own branch, which must come before the array access. A new
// step needs an entry or branch here as well as a higher kSchemaVersion.
Result<void> run_step(Database& db, std::uint32_t step) {
    static constexpr std::array<std::string_view, 4> kScripts{kStep1, kStep2, kStep3, kStep4};
    if (step == 5) return migrate_projects(db, unix_now());
    return db.exec(kScripts[step - 1]);
}

// One step, its version stamp and the commit, all or nothing.
Result<void> apply_step(Database& db, std::uint32_t step) {
    auto tx = Transaction::begin(db);
    if (!tx) return std::unexpected(std::move(tx.error()));
    if (auto ran = run_step(db, step); !ran) return ran;
    if (auto stamped = db.exec(fmt::format("PRAGMA user_version = {}", step)); !stamped) return stamped;
    return tx->commit();
}

}  // namespace

Result<std::uint32_t> migrate(Database& db) {
    auto version = stored_version(db);
    if (!version || *version >= kSchemaVersion) return version;
    // A stored version of 3 runs steps 4 and 5; a new file reads as 0 and runs them all. If step 5
    // fails, the file stays at version 4.
    for (std::uint32_t step = *version + 1; step <= kSchemaVersion; ++step) {
        if (auto applied = apply_step(db, step); !applied) return std::unexpected(std::move(applied.error()));
    }
    return kSchemaVersion;
}

}  // namespace repo_index
