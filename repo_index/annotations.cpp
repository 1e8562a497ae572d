/*
 * Lists, upserts and deletes annotation rows through cached prepared statements. Each operation
 * gets its statement from the Database, binds the key parts in the order of the numbered SQL
 * parameters and passes a failure on to the caller. Kinds are stored as text, so kind_from_text
 * must read back what kind_text writes.
 */
#include "repo_index/annotations.hpp"

#include "repo_index/statement.hpp"

namespace repo_index {

namespace {

constexpr std::string_view kList =
    "SELECT path, hunk, kind, value, updated_at FROM annotations\n"
    "             WHERE repo = ?1 AND target = ?2 ORDER BY path, hunk, kind";

// The conflict target must match a unique key of the table; a second write with the same five key
// values changes only value and updated_at.
constexpr std::string_view kSet =
    "INSERT INTO annotations (repo, target, path, hunk, kind, value, updated_at)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
    "             ON CONFLICT (repo, target, path, hunk, kind)\n"
    "             DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

constexpr std::string_view kDelete =
    "DELETE FROM annotations\n"
    "             WHERE repo = ?1 AND target = ?2 AND path = ?3 AND hunk = ?4 AND kind = ?5";

}  // namespace

std::string_view kind_text(AnnotationKind kind) { return kind == AnnotationKind::reviewed ? "reviewed" : "note"; }

std::string_view kind_debug_text(AnnotationKind kind) { return kind == AnnotationKind::reviewed ? "Reviewed" : "Note"; }

// Matching is exact, so the log form "Reviewed" is not accepted.
std::optional<AnnotationKind> kind_from_text(std::string_view text) {
    if (text == "reviewed") return AnnotationKind::reviewed;
    if (text == "note") return AnnotationKind::note;
    return std::nullopt;
}

Result<std::vector<Annotation>> list_annotations(Database& db, std::string_view repo, std::string_view target) {
    auto stmt = db.prepare_cached(kList);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    (*stmt)->bind(1, repo).bind(2, target);
    std::vector<Annotation> out;
    for (;;) {
        auto row = (*stmt)->step();
        // A step fails, gives a row, or says there are no more; a failure midway discards the rows
        // already gathered.
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return out;
        // A kind this build does not know (written by other means) is skipped.
        auto kind = kind_from_text((*stmt)->text(2));
        if (!kind) continue;
        // Columns count from 0 in kList's SELECT order, while bound parameters count from 1.
        out.push_back({(*stmt)->text(0), (*stmt)->text(1), *kind, (*stmt)->text(3), (*stmt)->integer(4)});
    }
}

Result<void> set_annotation(Database& db, const AnnotationKey& key, std::string_view value, std::int64_t updated_at) {
    auto stmt = db.prepare_cached(kSet);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    (*stmt)
        ->bind(1, key.repo)
        .bind(2, key.target)
        .bind(3, key.path)
        .bind(4, key.hunk)
        .bind(5, kind_text(key.kind))
        .bind(6, value)
        .bind(7, updated_at);
    return (*stmt)->run();
}

Result<bool> delete_annotation(Database& db, const AnnotationKey& key) {
    auto stmt = db.prepare_cached(kDelete);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    (*stmt)->bind(1, key.repo).bind(2, key.target).bind(3, key.path).bind(4, key.hunk).bind(5, kind_text(key.kind));
    if (auto done = (*stmt)->run(); !done) return std::unexpected(std::move(done.error()));
    // The count belongs to the latest finished write, so it is read before any other statement
    // runs on this connection; 0 means no row had that key.
    return db.changes() != 0;
}

}  // namespace repo_index
