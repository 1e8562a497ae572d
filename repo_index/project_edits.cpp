/*
 * Creates, changes and deletes projects on behalf of the user of the index. Edits of several
 * statements run in one transaction and return early on an error or an unknown id, which rolls
 * them back; single updates such as the pin run without one. The statements go through change,
 * whose row count tells whether the project exists. Edits that drop members read the old paths
 * first, change the memberships, and only then pass those paths to forget_paths.
 */
#include "repo_index/project_edits.hpp"

#include "repo_index/migrate.hpp"
#include "repo_index/projects.hpp"
#include "repo_index/repos.hpp"
#include "repo_index/statement.hpp"
#include "repo_index/transaction.hpp"

#include <set>

namespace repo_index {

namespace {

// Sets no folder, so the column stays NULL, which is what makes it a list project.
constexpr std::string_view kInsertNamedProject =
    "INSERT INTO projects (name, created_at, updated_at) VALUES (?1, ?2, ?2)";
constexpr std::string_view kInsertFolderProject =
    "INSERT INTO projects (name, folder, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)";
constexpr std::string_view kStampOpened = "UPDATE projects SET opened_at = ?2 WHERE id = ?1";
// The membership test sits inside the update, so the changed row count answers two questions at
// once: whether the project exists and whether the path belongs to it.
constexpr std::string_view kSetLastRepository =
    "UPDATE projects SET last_repository = ?2 WHERE id = ?1 AND EXISTS ("
    "SELECT 1 FROM project_members WHERE project_id = ?1 AND path = ?2)";
constexpr std::string_view kSetPinned = "UPDATE projects SET pinned = ?2 WHERE id = ?1";
constexpr std::string_view kRename = "UPDATE projects SET name = ?2, updated_at = ?3 WHERE id = ?1";
constexpr std::string_view kTouch = "UPDATE projects SET updated_at = ?2 WHERE id = ?1";
constexpr std::string_view kDeleteHandMembers = "DELETE FROM project_members WHERE project_id = ?1 AND origin = 'hand'";
constexpr std::string_view kDeleteMembers = "DELETE FROM project_members WHERE project_id = ?1";
constexpr std::string_view kDeleteProject = "DELETE FROM projects WHERE id = ?1";

template <class T>
std::unexpected<IndexError> failed(Result<T>& r) {
    return std::unexpected(std::move(r.error()));
}

// Prepares, binds and runs one statement; answers the rows it changed.
template <class... Values>
Result<int> change(Database& db, std::string_view sql, const Values&... values) {
    auto stmt = db.prepare(sql);
    if (!stmt) return failed(stmt);
    // The comma fold binds from left to right, so the argument order must match the placeholders:
    // for kRename id is ?1, name ?2 and now ?3. A placeholder used twice, as ?2 in
    // kInsertNamedProject, takes one argument.
    int index = 0;
    (stmt->bind(++index, values), ...);
    if (auto done = stmt->run(); !done) return failed(done);
    // SQLite counts the rows an UPDATE matched, even if the values stay the same. Zero therefore
    // means no matching row, not that nothing differed.
    return db.changes();
}

}  // namespace

Result<Project> create_list_project(Database& db, std::string_view name, const std::vector<std::string>& paths,
                                    std::int64_t now) {
    auto tx = Transaction::begin(db);
    if (!tx) return failed(tx);
    if (auto made = change(db, kInsertNamedProject, name, now); !made) return failed(made);
    // Taken before insert_members, whose inserts would replace the connection's last row id.
    const std::int64_t id = db.last_insert_rowid();
    if (auto added = insert_members(db, id, paths, {}); !added) return failed(added);
    auto read = project(db, id);
    if (!read) return failed(read);
    if (auto committed = tx->commit(); !committed) return failed(committed);
    if (!*read) return std::unexpected(DatabaseError{"Query returned no rows"});
    return std::move(**read);
}

// Answers the project already made for the folder, or creates one without members. An existing
// project is returned as it stands, with its name and times unchanged. Lookup and insert share the
// transaction, and the unique index on folder rules out a second project for the same text.
Result<Project> create_folder_project(Database& db, const std::filesystem::path& folder, std::int64_t now) {
    auto tx = Transaction::begin(db);
    if (!tx) return failed(tx);
    const std::string text = path_text(folder);
    auto existing = project_for_folder(db, text);
    if (!existing) return failed(existing);
    std::int64_t id = 0;
    if (*existing) {
        id = **existing;
    } else {
        if (auto made = change(db, kInsertFolderProject, folder_project_name(text), text, now); !made) {
            return failed(made);
        }
        id = db.last_insert_rowid();
    }
    auto read = project(db, id);
    if (!read) return failed(read);
    if (auto committed = tx->commit(); !committed) return failed(committed);
    if (!*read) return std::unexpected(DatabaseError{"Query returned no rows"});
    return std::move(**read);
}

Result<bool> record_project_open(Database& db, std::int64_t id, const std::optional<std::string>& repository,
                                 std::int64_t now) {
    auto tx = Transaction::begin(db);
    if (!tx) return failed(tx);
    auto stamped = change(db, kStampOpened, id, now);
    if (!stamped) return failed(stamped);
    // A path that is not a member is no error: the project keeps its new opening time, the
    // repository is not marked as opened, and the answer is still true. For an unknown id the
    // repository part is skipped and the answer is false.
    if (repository && *stamped != 0) {
        auto member = change(db, kSetLastRepository, id, *repository);
        if (!member) return failed(member);
        if (*member != 0) {
            if (auto opened = mark_opened(db, *repository, now); !opened) return failed(opened);
        }
    }
    if (auto committed = tx->commit(); !committed) return failed(committed);
    return *stamped != 0;
}

// Answers whether the project exists, so pinning one that is already pinned gives true. updated_at
// is left alone.
Result<bool> set_project_pinned(Database& db, std::int64_t id, bool pinned) {
    auto changed = change(db, kSetPinned, id, pinned);
    if (!changed) return failed(changed);
    return *changed != 0;
}

Result<std::optional<Project>> rename_project(Database& db, std::int64_t id, std::string_view name, std::int64_t now) {
    auto changed = change(db, kRename, id, name, now);
    if (!changed) return failed(changed);
    if (*changed == 0) return std::nullopt;
    return project(db, id);
}

Result<std::optional<MembersUpdate>> set_project_members(Database& db, std::int64_t id,
                                                         const std::vector<std::string>& paths, std::int64_t now) {
    auto tx = Transaction::begin(db);
    if (!tx) return failed(tx);
    // Serves as the existence test as well as the time stamp, before any membership is changed.
    auto touched = change(db, kTouch, id, now);
    if (!touched) return failed(touched);
    if (*touched == 0) return std::nullopt;  // rolled back

    // Must be read before the delete below, since afterwards nothing records which paths were
    // added by hand.
    auto old_hand = member_paths(db, id, "hand");
    if (!old_hand) return failed(old_hand);
    if (auto dropped = change(db, kDeleteHandMembers, id); !dropped) return failed(dropped);
    auto folder = member_paths(db, id, "folder");
    if (!folder) return failed(folder);
    // Folder members survive the delete, and a path in the new list may be one of them, so
    // insert_members is given both.
    const std::set<std::string> folder_members(folder->begin(), folder->end());
    if (auto added = insert_members(db, id, paths, folder_members); !added) return failed(added);
    // Runs after the insert so that paths listed again are held once more. With old members a and
    // b and new ones b and c, both a and b are passed in, but only a may now be without a project.
    auto removed = forget_paths(db, std::move(*old_hand), true);
    if (!removed) return failed(removed);
    if (auto cleared = clear_stale_last_repository(db); !cleared) return failed(cleared);
    auto read = project(db, id);
    if (!read) return failed(read);
    if (auto committed = tx->commit(); !committed) return failed(committed);
    if (!*read) return std::nullopt;
    return MembersUpdate{std::move(**read), std::move(*removed)};
}

Result<std::optional<std::vector<std::string>>> delete_project(Database& db, std::int64_t id) {
    auto tx = Transaction::begin(db);
    if (!tx) return failed(tx);
    // No origin is given, so folder members are included along with those added by hand.
    auto members = member_paths(db, id, std::nullopt);
    if (!members) return failed(members);
    if (auto dropped = change(db, kDeleteMembers, id); !dropped) return failed(dropped);
    auto deleted = change(db, kDeleteProject, id);
    if (!deleted) return failed(deleted);
    // An unknown id gives no value, whereas a deleted project whose paths all stay gives an empty
    // list.
    if (*deleted == 0) return std::nullopt;  // rolled back
    // Both deletes come first, so this project's own memberships no longer count as holding the
    // paths.
    auto removed = forget_paths(db, std::move(*members), true);
    if (!removed) return failed(removed);
    if (auto committed = tx->commit(); !committed) return failed(committed);
    return std::move(*removed);
}

}  // namespace repo_index
