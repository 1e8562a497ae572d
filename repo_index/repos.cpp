/*
 * Stores, reads and forgets rows of `repos`, and ties each stored place to a project.
 * upsert_repository writes the row and its membership in one transaction; update_summary,
 * mark_opened and set_missing change existing rows only and answer how many they hit. Row reading
 * passes one ColumnReader through the helpers. forget_paths deletes only rows that no project
 * holds, so memberships have to be removed before it is called.
 */
#include "repo_index/repos.hpp"

#include "repo_index/columns.hpp"
#include "repo_index/projects.hpp"
#include "repo_index/statement.hpp"
#include "repo_index/transaction.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <string_view>

namespace repo_index {

// The readers below pick columns by number, 0 to 21, with the upstream spread over 15 and 19 to
// 21. A column inserted anywhere but at the end means renumbering the reads of those after it.
const char* const REPO_COLUMNS =
    "path, name, kind, parent_path, scan_root, current_branch, detached, dirty, ahead, behind, last_commit_at, "
    "pinned, last_opened_at, refreshed_at, missing, upstream, operation, fetched_at, last_commit_subject, "
    "upstream_remote, upstream_branch, upstream_push_remote";

namespace {

constexpr std::string_view kMarkOpened = "UPDATE repos SET last_opened_at = ?2, missing = 0 WHERE path = ?1";
constexpr std::string_view kSetMissing = "UPDATE repos SET missing = ?2 WHERE path = ?1";

// A place without scan root keeps the stored one; the summary, pin, opening
// and refresh time of an existing row stay as they are.
constexpr std::string_view kUpsertRow = R"sql(
INSERT INTO repos (path, name, kind, parent_path, scan_root, refreshed_at, missing)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0)
ON CONFLICT(path) DO UPDATE SET
    name = excluded.name,
    kind = excluded.kind,
    parent_path = excluded.parent_path,
    scan_root = COALESCE(excluded.scan_root, repos.scan_root),
    missing = 0
)sql";

// A hand member of the folder's project becomes a folder member in place.
constexpr std::string_view kUpsertFolderMember = R"sql(
INSERT INTO project_members (project_id, position, path, scope, origin) VALUES (?1, 0, ?2, '', 'folder')
ON CONFLICT (project_id, path, scope) DO UPDATE SET origin = 'folder'
)sql";

// An update without insert: a path that has no row changes nothing and gives 0. Name, kind, pin
// and opening time are left alone.
constexpr std::string_view kUpdateSummary = R"sql(
UPDATE repos SET missing = 0,
    current_branch = ?2, detached = ?3, dirty = ?4, ahead = ?5, behind = ?6, last_commit_at = ?7,
    refreshed_at = ?8, upstream = ?9, operation = ?10, fetched_at = ?11, last_commit_subject = ?12,
    upstream_remote = ?13, upstream_branch = ?14, upstream_push_remote = ?15
WHERE path = ?1
)sql";

// The join leaves out member rows whose project row no longer exists, so they don't keep a
// repository in the index.
constexpr std::string_view kHeldByProject =
    "SELECT EXISTS (SELECT 1 FROM project_members m JOIN projects p ON p.id = m.project_id WHERE m.path = ?1)";
constexpr std::string_view kDeleteRow = "DELETE FROM repos WHERE path = ?1";
constexpr std::string_view kDeleteAnnotations = "DELETE FROM annotations WHERE repo = ?1";

template <class T>
std::unexpected<IndexError> failed(Result<T>& r) {
    return std::unexpected(std::move(r.error()));
}

// Runs a prepared UPDATE and answers the rows it changed.
Result<int> run_changes(Database& db, Statement& stmt) {
    if (auto done = stmt.run(); !done) return failed(done);
    // changes() counts the rows of the latest statement, so it is asked directly after the run; a
    // matched row counts even if its values stay the same.
    return db.changes();
}

std::optional<RepoUpstream> read_upstream(ColumnReader& read) {
    auto name = read.optional_text(15, "upstream");
    auto remote = read.optional_text(19, "upstream_remote");
    auto branch = read.optional_text(20, "upstream_branch");
    auto push_remote = read.optional_text(21, "upstream_push_remote");
    // A row lacking any of these three has no upstream, while a missing push remote falls back to
    // the remote: name `origin/main`, remote `origin`, branch `main` and no push remote gives
    // `origin` for pushes.
    if (!name || !remote || !branch) return std::nullopt;
    // The remote is copied, not moved, because the last field may need it again and the braces are
    // evaluated left to right.
    return RepoUpstream{std::move(*name), *remote, std::move(*branch), push_remote ? std::move(*push_remote) : *remote};
}

RepoSummary read_summary(ColumnReader& read) {
    RepoSummary s;
    s.current_branch = read.optional_text(5, "current_branch");
    s.detached = read.flag(6, "detached");
    s.dirty = read.optional_flag(7, "dirty");
    s.ahead = read.optional_u32(8, "ahead");
    s.behind = read.optional_u32(9, "behind");
    s.last_commit_at = read.optional_integer(10, "last_commit_at");
    s.upstream = read_upstream(read);
    // A NULL and an unknown text both leave the operation empty; the text "none" gives
    // RepoOperation::none.
    if (auto op = read.optional_text(16, "operation")) s.operation = parse_operation(*op);
    s.fetched_at = read.optional_integer(17, "fetched_at");
    s.last_commit_subject = read.optional_text(18, "last_commit_subject");
    return s;
}

Result<std::vector<RepoEntry>> read_all(Statement& stmt) {
    std::vector<RepoEntry> out;
    for (;;) {
        auto row = stmt.step();
        if (!row) return failed(row);
        if (!*row) return out;
        auto entry = read_repository_row(stmt);
        if (!entry) return failed(entry);
        out.push_back(std::move(*entry));
    }
}

Result<void> store_row(Database& db, const RepositoryPlace& place, std::int64_t now) {
    auto stmt = db.prepare(kUpsertRow);
    if (!stmt) return failed(stmt);
    std::optional<std::string> parent;
    if (place.parent_path) parent = path_text(*place.parent_path);
    // An empty scan root is bound as NULL, not as empty text, since only NULL lets COALESCE keep
    // the stored one: with `/src` stored, a place without scan root leaves `/src`. A missing
    // parent path, by contrast, overwrites the stored one with NULL. `now` reaches refreshed_at
    // only when the row is new.
    std::optional<std::string> scan_root;
    if (!place.scan_root.empty()) scan_root = path_text(place.scan_root);
    stmt->bind(1, path_text(place.path))
        .bind(2, place.name)
        .bind(3, kind_text(place.kind))
        .bind(4, parent)
        .bind(5, scan_root)
        .bind(6, now);
    return stmt->run();
}

Result<void> store_folder_member(Database& db, std::int64_t project_id, const std::string& path) {
    auto stmt = db.prepare(kUpsertFolderMember);
    if (!stmt) return failed(stmt);
    stmt->bind(1, project_id).bind(2, path);
    return stmt->run();
}

}  // namespace

// Storing and looking up paths both go through this conversion, so the same path gives the same
// key text; a path converted in another way could miss its row.
std::string path_text(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

Result<RepoEntry> read_repository_row(const Statement& row) {
    ColumnReader read(row);
    RepoEntry e;
    e.path = read.text(0, "path");
    e.name = read.text(1, "name");
    e.kind = parse_kind(read.text(2, "kind"));
    e.parent_path = read.optional_text(3, "parent_path");
    e.scan_root = read.optional_text(4, "scan_root");
    e.summary = read_summary(read);
    e.pinned = read.flag(11, "pinned");
    e.last_opened_at = read.optional_integer(12, "last_opened_at");
    e.refreshed_at = read.optional_integer(13, "refreshed_at");
    e.missing = read.flag(14, "missing");
    return read.finish(std::move(e));
}

Result<int> mark_opened(Database& db, const std::filesystem::path& path, std::int64_t now) {
    auto stmt = db.prepare(kMarkOpened);
    if (!stmt) return failed(stmt);
    stmt->bind(1, path_text(path)).bind(2, now);
    return run_changes(db, *stmt);
}

Result<int> set_missing(Database& db, const std::filesystem::path& path, bool missing) {
    auto stmt = db.prepare(kSetMissing);
    if (!stmt) return failed(stmt);
    stmt->bind(1, path_text(path)).bind(2, missing);
    return run_changes(db, *stmt);
}

// A place with a scan root belongs to the folder project of exactly that root and is turned away
// when there is none; a place without one stays with a project that already holds it, or gets a
// new list project. Either way a stored row has a member row at the commit, so forget_paths won't
// take it for unheld.
Result<UpsertOutcome> upsert_repository(Database& db, const RepositoryPlace& place, std::int64_t now) {
    auto tx = Transaction::begin(db);
    if (!tx) return failed(tx);
    const std::string path = path_text(place.path);

    std::optional<std::int64_t> folder_project;
    if (!place.scan_root.empty()) {
        auto found = project_for_folder(db, path_text(place.scan_root));
        if (!found) return failed(found);
        if (!*found) return UpsertOutcome::not_stored;  // rolled back: nothing was written
        folder_project = *found;
    }
    if (auto stored = store_row(db, place, now); !stored) return failed(stored);
    if (folder_project) {
        if (auto member = store_folder_member(db, *folder_project, path); !member) return failed(member);
    } else {
        if (auto held = project_for_path(db, path, place.name, now); !held) return failed(held);
    }
    if (auto committed = tx->commit(); !committed) return failed(committed);
    return UpsertOutcome::stored;
}

Result<int> update_summary(Database& db, const std::filesystem::path& path, const RepoSummary& s, std::int64_t now) {
    auto stmt = db.prepare(kUpdateSummary);
    if (!stmt) return failed(stmt);
    std::optional<std::int64_t> ahead, behind;
    if (s.ahead) ahead = *s.ahead;
    if (s.behind) behind = *s.behind;
    // An empty operation is stored as NULL, RepoOperation::none as the text "none".
    std::optional<std::string_view> operation;
    if (s.operation) operation = operation_text(*s.operation);
    // Without an upstream, all four of its columns are set to NULL, so no part of an earlier one
    // survives. The views point into `s`, which outlives the statement's run.
    const RepoUpstream* up = s.upstream ? &*s.upstream : nullptr;
    const auto upstream_field = [&](const std::string RepoUpstream::*field) -> std::optional<std::string_view> {
        if (up == nullptr) return std::nullopt;
        return std::string_view(up->*field);
    };
    stmt->bind(1, path_text(path))
        .bind(2, s.current_branch)
        .bind(3, s.detached)
        .bind(4, s.dirty)
        .bind(5, ahead)
        .bind(6, behind)
        .bind(7, s.last_commit_at)
        .bind(8, now)
        .bind(9, upstream_field(&RepoUpstream::name))
        .bind(10, operation)
        .bind(11, s.fetched_at)
        .bind(12, s.last_commit_subject)
        .bind(13, upstream_field(&RepoUpstream::remote))
        .bind(14, upstream_field(&RepoUpstream::branch))
        .bind(15, upstream_field(&RepoUpstream::push_remote));
    return run_changes(db, *stmt);
}

Result<std::optional<RepoEntry>> repository(Database& db, const std::filesystem::path& path) {
    auto stmt = db.prepare(std::string("SELECT ") + REPO_COLUMNS + " FROM repos WHERE path = ?1");
    if (!stmt) return failed(stmt);
    stmt->bind(1, path_text(path));
    auto rows = read_all(*stmt);
    if (!rows) return failed(rows);
    if (rows->empty()) return std::nullopt;
    return std::move(rows->front());
}

Result<std::vector<RepoEntry>> repositories(Database& db) {
    auto stmt = db.prepare(std::string("SELECT ") + REPO_COLUMNS +
                           " FROM repos ORDER BY name COLLATE NOCASE ASC, path ASC");
    if (!stmt) return failed(stmt);
    return read_all(*stmt);
}

// For b, a, b with a still in a project, only b is deleted and the answer is b. Paths without a
// row in `repos` are left out of the answer, and their annotations stay even with
// drop_annotations. It opens no transaction, so undoing earlier deletions after a failure is up to
// the caller's.
Result<std::vector<std::string>> forget_paths(Database& db, std::vector<std::string> paths, bool drop_annotations) {
    auto held = db.prepare_cached(kHeldByProject);
    if (!held) return failed(held);
    auto delete_row = db.prepare_cached(kDeleteRow);
    if (!delete_row) return failed(delete_row);
    auto delete_annotations = db.prepare_cached(kDeleteAnnotations);
    if (!delete_annotations) return failed(delete_annotations);

    // Sorting puts the answer in byte order and lets unique(), which drops only adjacent repeats,
    // remove them all.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    std::vector<std::string> forgotten;
    for (const std::string& path : paths) {
        (*held)->reset();
        (*held)->bind(1, path);
        auto row = (*held)->step();
        if (!row) return failed(row);
        const bool is_held = *row && (*held)->integer(0) != 0;
        (*held)->reset();
        if (is_held) continue;

        (*delete_row)->reset();
        (*delete_row)->bind(1, path);
        if (auto done = (*delete_row)->run(); !done) return failed(done);
        // Checked before the annotations are deleted, because that statement would replace the
        // count.
        if (db.changes() == 0) continue;
        if (drop_annotations) {
            (*delete_annotations)->reset();
            (*delete_annotations)->bind(1, path);
            if (auto done = (*delete_annotations)->run(); !done) return failed(done);
        }
        forgotten.push_back(path);
    }
    return forgotten;
}

}  // namespace repo_index
