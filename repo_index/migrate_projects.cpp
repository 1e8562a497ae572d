// Step 5 of the migration: every project becomes a folder project or a list
// project, and repositories known before projects existed get one.
#include "repo_index/migrate.hpp"

#include "repo_index/statement.hpp"

#include <optional>
#include <string>
#include <vector>

namespace repo_index {

namespace {

// A NOT NULL column can only be added with a default, so existing projects start unpinned and
// existing members count as added by hand. The unique index allows one project per folder, yet any
// number with a NULL folder, since SQLite does not treat NULLs as equal.
constexpr std::string_view kProjectColumns = R"sql(
ALTER TABLE projects ADD COLUMN folder TEXT;
ALTER TABLE projects ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;
ALTER TABLE projects ADD COLUMN opened_at INTEGER;
ALTER TABLE projects ADD COLUMN last_repository TEXT;
CREATE UNIQUE INDEX projects_folder ON projects(folder);
ALTER TABLE project_members ADD COLUMN origin TEXT NOT NULL DEFAULT 'hand';
CREATE INDEX project_members_path ON project_members(path);
)sql";

// Existing projects take pin and last opening from their stored members.
constexpr std::string_view kBackfillProjects = R"sql(
UPDATE projects SET
    pinned = EXISTS (
        SELECT 1 FROM project_members m JOIN repos r ON r.path = m.path
        WHERE m.project_id = projects.id AND r.pinned = 1),
    opened_at = (
        SELECT MAX(r.last_opened_at) FROM project_members m JOIN repos r ON r.path = m.path
        WHERE m.project_id = projects.id),
    last_repository = (
        SELECT r.path FROM project_members m JOIN repos r ON r.path = m.path
        WHERE m.project_id = projects.id AND r.last_opened_at IS NOT NULL
        ORDER BY r.last_opened_at DESC, m.position ASC, m.path ASC LIMIT 1)
)sql";

// DISTINCT is needed because many repositories share a root, and the unique index on folder would
// reject a second project for it.
constexpr std::string_view kScanRoots =
    "SELECT DISTINCT scan_root FROM repos WHERE scan_root IS NOT NULL ORDER BY scan_root";

// The project starts unpinned even if repositories below the root are pinned; kLooseRepositories
// picks those up afterwards. With no opened repository under the root, both subqueries give NULL.
// Equal opening times are settled by the smaller path.
constexpr std::string_view kInsertFolderProject = R"sql(
INSERT INTO projects (name, created_at, updated_at, folder, pinned, opened_at, last_repository)
VALUES (?1, ?2, ?2, ?3, 0,
    (SELECT MAX(last_opened_at) FROM repos WHERE scan_root = ?3),
    (SELECT path FROM repos WHERE scan_root = ?3 AND last_opened_at IS NOT NULL
     ORDER BY last_opened_at DESC, path ASC LIMIT 1))
)sql";

// Each member gets position 0, so position alone does not order them.
constexpr std::string_view kInsertFolderMembers = R"sql(
INSERT INTO project_members (project_id, position, path, scope, origin)
SELECT ?1, 0, path, '', 'folder' FROM repos WHERE scan_root = ?2 ORDER BY path
)sql";

// In no project at all, or pinned without being in a pinned project.
constexpr std::string_view kLooseRepositories = R"sql(
SELECT r.path, r.name, r.pinned, r.last_opened_at FROM repos r
WHERE NOT EXISTS (SELECT 1 FROM project_members m WHERE m.path = r.path)
   OR (r.pinned = 1 AND NOT EXISTS (
        SELECT 1 FROM project_members m JOIN projects p ON p.id = m.project_id
        WHERE m.path = r.path AND p.pinned <> 0))
ORDER BY r.path
)sql";

constexpr std::string_view kInsertListProject = R"sql(
INSERT INTO projects (name, created_at, updated_at, folder, pinned, opened_at, last_repository)
VALUES (?1, ?2, ?2, NULL, ?3, ?4, ?5)
)sql";

constexpr std::string_view kInsertHandMember = R"sql(
INSERT INTO project_members (project_id, position, path, scope, origin) VALUES (?1, 0, ?2, '', 'hand')
)sql";

// One row of kLooseRepositories, holding what the new list project takes over. pinned stays the
// stored integer, and an empty last_opened_at is written back as NULL.
struct LooseRepository {
    std::string path;
    std::string name;
    std::int64_t pinned;
    std::optional<std::int64_t> last_opened_at;
};

// Reads the whole list before the caller starts to insert, so no query is being stepped while
// projects are added.
Result<std::vector<std::string>> scan_roots(Database& db) {
    auto query = db.prepare(kScanRoots);
    if (!query) return std::unexpected(std::move(query.error()));
    std::vector<std::string> roots;
    for (;;) {
        auto row = query->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return roots;
        roots.push_back(query->text(0));
    }
}

Result<void> add_folder_project(Database& db, const std::string& root, std::int64_t now) {
    auto project = db.prepare(kInsertFolderProject);
    if (!project) return std::unexpected(std::move(project.error()));
    if (auto ran = project->bind(1, folder_project_name(root)).bind(2, now).bind(3, root).run(); !ran) return ran;
    // Must be read before the members are inserted, as those inserts change the connection's last
    // row id.
    const std::int64_t id = db.last_insert_rowid();
    auto members = db.prepare(kInsertFolderMembers);
    if (!members) return std::unexpected(std::move(members.error()));
    return members->bind(1, id).bind(2, root).run();
}

// Collecting the rows first matters here: the query tests projects and project_members, the tables
// add_list_project writes to. A pinned repository at /w/a with scan root /w is already a member of
// the folder project for /w, but that one is unpinned, so the repository is listed and gets a
// pinned project of its own too.
Result<std::vector<LooseRepository>> loose_repositories(Database& db) {
    auto query = db.prepare(kLooseRepositories);
    if (!query) return std::unexpected(std::move(query.error()));
    std::vector<LooseRepository> loose;
    for (;;) {
        auto row = query->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return loose;
        loose.push_back({query->text(0), query->text(1), query->integer(2), query->optional_integer(3)});
    }
}

// Makes a project of one repository, named after it and with its pin and opening time. The
// repository becomes last_repository even if it was never opened, unlike in the folder insert,
// which requires an opening time.
Result<void> add_list_project(Database& db, const LooseRepository& repo, std::int64_t now) {
    auto project = db.prepare(kInsertListProject);
    if (!project) return std::unexpected(std::move(project.error()));
    project->bind(1, repo.name).bind(2, now).bind(3, repo.pinned).bind(4, repo.last_opened_at).bind(5, repo.path);
    if (auto ran = project->run(); !ran) return ran;
    auto member = db.prepare(kInsertHandMember);
    if (!member) return std::unexpected(std::move(member.error()));
    return member->bind(1, db.last_insert_rowid()).bind(2, repo.path).run();
}

}  // namespace

// The order matters. The backfill updates every row of projects, so it has to run before folder
// projects exist, or those with a pinned member would become pinned. Folder projects come before
// the loose repositories are chosen, so that scanned repositories already count as members. The
// caller's transaction covers it all.
Result<void> migrate_projects(Database& db, std::int64_t now) {
    if (auto added = db.exec(kProjectColumns); !added) return added;
    if (auto filled = db.exec(kBackfillProjects); !filled) return filled;

    auto roots = scan_roots(db);
    if (!roots) return std::unexpected(std::move(roots.error()));
    for (const auto& root : *roots) {
        if (auto added = add_folder_project(db, root, now); !added) return added;
    }

    // Chosen once, before any list project exists.
    auto loose = loose_repositories(db);
    if (!loose) return std::unexpected(std::move(loose.error()));
    for (const auto& repo : *loose) {
        if (auto added = add_list_project(db, repo, now); !added) return added;
    }
    return {};
}

// Keeps the latest component that is neither empty nor ".": "/srv/code/./" yields "srv", then
// "code", and the rest is skipped, giving "code". For "/srv/.." the last one is "..", so the whole
// text is returned. The loop ends because start moves one past the end after the final component.
std::string folder_project_name(std::string_view folder) {
    // The last component that is a name; "." components and trailing
    // separators do not count.
    std::string_view last;
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string_view::npos) end = folder.size();
        const std::string_view part = folder.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    if (last.empty() || last == "..") return std::string(folder);
    return std::string(last);
}

}  // namespace repo_index
