/*
 * Settles a folder project's stored membership against two lists of paths: those a scan saw and
 * those it no longer found. reconcile_folder_members opens the transaction, loads the project's
 * folder members and uses that set to filter both lists. Present members lose their missing mark
 * first; missing_members then reduces the vanished list, and settle_missing decides whether those
 * paths leave the project. The helpers open no transaction of their own and rely on the caller's,
 * which is rolled back on an early return.
 */
#include "repo_index/folder_members.hpp"

#include "repo_index/projects.hpp"
#include "repo_index/repos.hpp"
#include "repo_index/statement.hpp"
#include "repo_index/transaction.hpp"

#include <algorithm>
#include <unordered_set>

namespace repo_index {

namespace {

constexpr std::string_view kMarkPresent = "UPDATE repos SET missing = 0 WHERE path = ?1";
constexpr std::string_view kMarkMissing = "UPDATE repos SET missing = 1, refreshed_at = ?2 WHERE path = ?1";
constexpr std::string_view kLeaveProject = "DELETE FROM project_members WHERE project_id = ?1 AND path = ?2";

// Carries an error over into a Result of another type. Call it only when r holds an error, which
// is moved out of it.
template <class T>
std::unexpected<IndexError> failed(Result<T>& r) {
    return std::unexpected(std::move(r.error()));
}

Result<void> mark_present(Database& db, const std::string& path) {
    auto stmt = db.prepare(kMarkPresent);
    if (!stmt) return failed(stmt);
    stmt->bind(1, path);
    return stmt->run();
}

// One cached statement serves the whole list. SQLite refuses to bind to a statement that was
// stepped and not reset, hence the reset before the bindings of each pass.
Result<void> mark_missing(Database& db, const std::vector<std::string>& paths, std::int64_t now) {
    auto stmt = db.prepare_cached(kMarkMissing);
    if (!stmt) return failed(stmt);
    for (const auto& path : paths) {
        (*stmt)->reset();
        (*stmt)->bind(1, path).bind(2, now);
        if (auto done = (*stmt)->run(); !done) return done;
    }
    return {};
}

Result<void> leave_project(Database& db, std::int64_t project_id, const std::vector<std::string>& paths) {
    auto stmt = db.prepare_cached(kLeaveProject);
    if (!stmt) return failed(stmt);
    for (const auto& path : paths) {
        (*stmt)->reset();
        (*stmt)->bind(1, project_id).bind(2, path);
        if (auto done = (*stmt)->run(); !done) return done;
    }
    return {};
}

// The vanished paths that are members now, in byte order, once each.
std::vector<std::string> missing_members(const std::unordered_set<std::string>& members,
                                         const std::vector<std::string>& vanished) {
    // Uniqueness matters to settle_missing, which compares this list's length with the member
    // count. With members a and b and vanished b, b, x the result is just b; a second b would make
    // two and look as if every member had vanished.
    std::vector<std::string> missing;
    for (const auto& path : vanished)
        if (members.contains(path)) missing.push_back(path);
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    return missing;
}

Result<void> settle_missing(Database& db, std::int64_t project_id, std::size_t member_count,
                            const std::vector<std::string>& missing, std::int64_t now) {
    // With three members and three missing, the folder counts as offline and only the marks are
    // written; with two missing, those two go through the steps below.
    if (member_count > 0 && missing.size() == member_count) return mark_missing(db, missing, now);
    // Memberships go before forget_paths runs, because a path this project still held would not
    // count as unheld. The mark matters for rows that outlive this call through another project.
    if (auto left = leave_project(db, project_id, missing); !left) return left;
    if (auto marked = mark_missing(db, missing, now); !marked) return marked;
    if (auto forgotten = forget_paths(db, missing, false); !forgotten) return failed(forgotten);
    if (auto cleared = clear_stale_last_repository(db); !cleared) return failed(cleared);
    return {};
}

}  // namespace

Result<std::optional<std::vector<std::string>>> reconcile_folder_members(Database& db, std::string_view folder,
                                                                         const std::vector<std::string>& present,
                                                                         const std::vector<std::string>& vanished,
                                                                         std::int64_t now) {
    auto tx = Transaction::begin(db);
    if (!tx) return failed(tx);
    auto project = project_for_folder(db, folder);
    if (!project) return failed(project);
    if (!*project) return std::nullopt;  // rolled back: nothing was written
    auto listed = member_paths(db, **project, "folder");
    if (!listed) return failed(listed);
    const std::unordered_set<std::string> members(listed->begin(), listed->end());

    // Runs before the vanished paths are settled, so a member named in both lists ends up missing.
    for (const auto& path : present)
        if (members.contains(path))
            if (auto marked = mark_present(db, path); !marked) return failed(marked);
    std::vector<std::string> missing = missing_members(members, vanished);
    if (auto settled = settle_missing(db, **project, members.size(), missing, now); !settled) return failed(settled);
    if (auto committed = tx->commit(); !committed) return failed(committed);
    return std::optional(std::move(missing));
}

}  // namespace repo_index
