/*
 * Maps rows of the project tables to Project values, and finds or creates the project a path
 * belongs to. A search by path looks through the stored members first and inserts a list project
 * when none holds it; a full read fetches project rows and then attaches members in MEMBER_ORDER.
 * Failures travel up inside the Result, passed from one result type to the next by failed().
 * Helpers that write several rows rely on the caller's transaction to succeed or fail as a whole.
 */
#include "repo_index/projects.hpp"

#include "repo_index/columns.hpp"
#include "repo_index/repos.hpp"
#include "repo_index/statement.hpp"
#include "repo_index/transaction.hpp"

#include <unordered_map>

namespace repo_index {

// read_project_row picks these columns by number, 0 to 7, so a change of order here needs the same
// change there.
const char* const PROJECT_COLUMNS = "id, name, folder, pinned, opened_at, last_repository, created_at, updated_at";

// Folder members first, by path with ASCII case folded and then exactly;
// hand members after them in their positions.
const char* const MEMBER_ORDER =
    "CASE origin WHEN 'folder' THEN 0 ELSE 1 END, "
    "CASE origin WHEN 'folder' THEN path END COLLATE NOCASE, "
    "CASE origin WHEN 'folder' THEN path END, position";

namespace {

constexpr std::string_view kProjectForFolder = "SELECT id FROM projects WHERE folder = ?1";

// Opened projects before never-opened ones, the latest first, then the oldest id.
constexpr std::string_view kProjectsHoldingPath = R"sql(
SELECT p.id FROM projects p JOIN project_members m ON m.project_id = p.id WHERE m.path = ?1
ORDER BY p.opened_at IS NULL, p.opened_at DESC, p.id ASC LIMIT 1
)sql";

constexpr std::string_view kInsertListProject =
    "INSERT INTO projects (name, last_repository, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)";
// A plain insert: the same path twice in one project would break the key (project_id, path, scope)
// that the folder member upsert in repos.cpp names, so repeats are filtered beforehand.
constexpr std::string_view kInsertHandMember =
    "INSERT INTO project_members (project_id, position, path, scope, origin) VALUES (?1, ?2, ?3, '', 'hand')";
constexpr std::string_view kRepositoryName = "SELECT name FROM repos WHERE path = ?1";
// A NULL ?2 switches the origin filter off, so one statement serves both kinds of call.
constexpr std::string_view kMemberPaths =
    "SELECT path FROM project_members WHERE project_id = ?1 AND (?2 IS NULL OR origin = ?2) ORDER BY path";
// Without the IS NOT NULL test, projects that have no last repository would match too, because a
// comparison with NULL finds no member, and they would inflate the count of changed rows.
constexpr std::string_view kClearStaleLastRepository = R"sql(
UPDATE projects SET last_repository = NULL
WHERE last_repository IS NOT NULL AND NOT EXISTS (
    SELECT 1 FROM project_members m WHERE m.project_id = projects.id AND m.path = projects.last_repository)
)sql";
constexpr std::string_view kIsMember =
    "SELECT EXISTS (SELECT 1 FROM project_members m JOIN projects p ON p.id = m.project_id WHERE m.path = ?1)";

template <class T>
std::unexpected<IndexError> failed(Result<T>& r) {
    // Moves the error out of r, so r must not be read again afterwards; callers return the value
    // at once.
    return std::unexpected(std::move(r.error()));
}

// The first column of the statement's first row as an integer, if it has a row.
Result<std::optional<std::int64_t>> first_integer(Statement& stmt, const char* name) {
    auto row = stmt.step();
    if (!row) return failed(row);
    if (!*row) return std::nullopt;
    auto value = column::integer(stmt, 0, name);
    if (!value) return failed(value);
    return *value;
}

// Inserts the project and its single hand member as two statements, so the caller has to hold a
// transaction, or a failure could leave a project without its member. The path also becomes
// last_repository, which fits the rule that a last repository is one of the members.
Result<std::int64_t> create_list_project(Database& db, std::string_view path, std::string_view name, std::int64_t now) {
    auto insert = db.prepare(kInsertListProject);
    if (!insert) return failed(insert);
    insert->bind(1, name).bind(2, path).bind(3, now);
    if (auto done = insert->run(); !done) return failed(done);
    // Read before the member insert, which would replace the connection's last rowid with its own.
    const std::int64_t id = db.last_insert_rowid();

    auto member = db.prepare_cached(kInsertHandMember);
    if (!member) return failed(member);
    (*member)->bind(1, id).bind(2, 0).bind(3, path);
    if (auto done = (*member)->run(); !done) return failed(done);
    return id;
}

// Reads the member rows (path and origin from `first_column`) of a statement;
// `add` places each one.
template <class Add>
Result<void> read_members(Statement& stmt, int first_column, Add&& add) {
    // `add` runs while the statement still stands on the row, so it can read further columns, as
    // projects() does with project_id.
    for (;;) {
        auto row = stmt.step();
        if (!row) return failed(row);
        if (!*row) return {};
        auto member = read_member_row(stmt, first_column);
        if (!member) return failed(member);
        add(stmt, std::move(*member));
    }
}

}  // namespace

// The reads hand back plain values; only finish() gives a Result, so a column that can't be read
// surfaces there and not at its own line.
Result<Project> read_project_row(const Statement& row) {
    ColumnReader read(row);
    Project p;
    p.id = read.integer(0, "id");
    p.name = read.text(1, "name");
    p.folder = read.optional_text(2, "folder");
    p.pinned = read.flag(3, "pinned");
    p.opened_at = read.optional_integer(4, "opened_at");
    p.last_repository = read.optional_text(5, "last_repository");
    p.created_at = read.integer(6, "created_at");
    p.updated_at = read.integer(7, "updated_at");
    return read.finish(std::move(p));
}

Result<ProjectMember> read_member_row(const Statement& row, int first_column) {
    ColumnReader read(row);
    ProjectMember m;
    m.path = read.text(first_column, "path");
    m.origin = parse_origin(read.text(first_column + 1, "origin"));
    return read.finish(std::move(m));
}

Result<std::optional<std::int64_t>> project_for_folder(Database& db, std::string_view folder) {
    auto stmt = db.prepare(kProjectForFolder);
    if (!stmt) return failed(stmt);
    stmt->bind(1, folder);
    return first_integer(*stmt, "id");
}

Result<std::int64_t> project_for_path(Database& db, std::string_view path, std::string_view name, std::int64_t now) {
    // Say project 2 was never opened, 4 was opened at 100 and 7 at 200, and all hold the path: the
    // answer is 7. Had 4 been opened at 200 as well, the lower id 4 would win.
    auto stmt = db.prepare(kProjectsHoldingPath);
    if (!stmt) return failed(stmt);
    stmt->bind(1, path);
    auto held = first_integer(*stmt, "id");
    if (!held) return failed(held);
    if (*held) return **held;
    return create_list_project(db, path, name, now);
}

Result<std::optional<Project>> ensure_project_for_path(Database& db, const std::filesystem::path& path,
                                                       std::int64_t now) {
    // Begun before the first read, so no other connection can write between the search for a
    // project and the insert of a new one.
    auto tx = Transaction::begin(db);
    if (!tx) return failed(tx);
    const std::string text = path_text(path);

    auto lookup = db.prepare(kRepositoryName);
    if (!lookup) return failed(lookup);
    lookup->bind(1, text);
    auto row = lookup->step();
    if (!row) return failed(row);
    if (!*row) return std::nullopt;  // rolled back: nothing was written
    auto name = column::text(*lookup, 0, "name");
    if (!name) return failed(name);
    lookup->reset();

    auto id = project_for_path(db, text, *name, now);
    if (!id) return failed(id);
    // Read back before the commit: if this fails, a project created just above is rolled back with
    // it.
    auto found = project(db, *id);
    if (!found) return failed(found);
    if (auto committed = tx->commit(); !committed) return failed(committed);
    return found;
}

// Positions count inserted paths, not input places: a, b, a, c with b in `skip` stores a at 0 and
// c at 1. Numbering starts at 0 in each call, without looking at hand members already stored.
// After a failure midway, undoing the earlier inserts is up to the caller's transaction.
Result<void> insert_members(Database& db, std::int64_t project_id, const std::vector<std::string>& paths,
                            const std::set<std::string>& skip) {
    auto insert = db.prepare_cached(kInsertHandMember);
    if (!insert) return failed(insert);
    std::set<std::string> inserted;
    std::int64_t position = 0;
    for (const std::string& path : paths) {
        if (skip.contains(path) || inserted.contains(path)) continue;
        (*insert)->reset();
        (*insert)->bind(1, project_id).bind(2, position).bind(3, path);
        if (auto done = (*insert)->run(); !done) return failed(done);
        inserted.insert(path);
        ++position;
    }
    return {};
}

Result<std::optional<Project>> project(Database& db, std::int64_t project_id) {
    auto stmt = db.prepare(std::string("SELECT ") + PROJECT_COLUMNS + " FROM projects WHERE id = ?1");
    if (!stmt) return failed(stmt);
    stmt->bind(1, project_id);
    auto row = stmt->step();
    if (!row) return failed(row);
    if (!*row) return std::nullopt;
    auto read = read_project_row(*stmt);
    if (!read) return failed(read);

    auto members = db.prepare(std::string("SELECT path, origin FROM project_members WHERE project_id = ?1 ORDER BY ") +
                              MEMBER_ORDER);
    if (!members) return failed(members);
    members->bind(1, project_id);
    auto listed = read_members(*members, 0,
                               [&](const Statement&, ProjectMember m) { read->members.push_back(std::move(m)); });
    if (!listed) return failed(listed);
    return std::move(*read);
}

Result<std::vector<Project>> projects(Database& db) {
    auto rows = db.prepare(std::string("SELECT ") + PROJECT_COLUMNS +
                           " FROM projects ORDER BY name COLLATE NOCASE ASC, id ASC");
    if (!rows) return failed(rows);
    std::vector<Project> out;
    // Indexes stay valid while `out` grows, which pointers to its elements would not. With this
    // map one member query serves all projects, instead of one query for each.
    std::unordered_map<std::int64_t, std::size_t> position_of;
    for (;;) {
        auto row = rows->step();
        if (!row) return failed(row);
        if (!*row) break;
        auto p = read_project_row(*rows);
        if (!p) return failed(p);
        position_of.emplace(p->id, out.size());
        out.push_back(std::move(*p));
    }

    auto members = db.prepare(
        std::string("SELECT project_id, path, origin FROM project_members ORDER BY project_id, ") + MEMBER_ORDER);
    if (!members) return failed(members);
    // The callback can't return an error, so the first failed id is kept here and answered after
    // the loop.
    std::optional<IndexError> bad_id;
    auto listed = read_members(*members, 1, [&](const Statement& row, ProjectMember m) {
        auto id = column::integer(row, 0, "project_id");
        if (!id) {
            if (!bad_id) bad_id = std::move(id.error());
            return;
        }
        // Members of a project that no longer exists are not listed.
        if (auto it = position_of.find(*id); it != position_of.end()) out[it->second].members.push_back(std::move(m));
    });
    if (!listed) return failed(listed);
    if (bad_id) return std::unexpected(std::move(*bad_id));
    return out;
}

Result<std::vector<std::string>> member_paths(Database& db, std::int64_t project_id,
                                              std::optional<std::string_view> origin) {
    auto stmt = db.prepare_cached(kMemberPaths);
    if (!stmt) return failed(stmt);
    (*stmt)->bind(1, project_id).bind(2, origin);
    std::vector<std::string> out;
    for (;;) {
        auto row = (*stmt)->step();
        if (!row) return failed(row);
        if (!*row) return out;
        auto path = column::text(**stmt, 0, "path");
        if (!path) return failed(path);
        out.push_back(std::move(*path));
    }
}

Result<int> clear_stale_last_repository(Database& db) {
    auto stmt = db.prepare(kClearStaleLastRepository);
    if (!stmt) return failed(stmt);
    if (auto done = stmt->run(); !done) return failed(done);
    // changes() reports on the latest statement, so nothing else may run on the connection in
    // between.
    return db.changes();
}

Result<bool> is_member(Database& db, const std::filesystem::path& path) {
    auto stmt = db.prepare(kIsMember);
    if (!stmt) return failed(stmt);
    stmt->bind(1, path_text(path));
    auto held = first_integer(*stmt, "held");
    if (!held) return failed(held);
    // EXISTS yields one row with 0 or 1; an absent row would count as not held.
    return held->value_or(0) != 0;
}

}  // namespace repo_index
