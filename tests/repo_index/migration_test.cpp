// Migration of files written by older releases: each older schema is built here
// as those releases left it, with rows, then opened through open_file.
#include "repo_index/clock.hpp"
#include "repo_index/database.hpp"
#include "repo_index/migrate.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace index_test;

namespace {

// The schema of each older version as a whole (not as steps).
const std::map<int, std::string> kOlderSchemas = {
    {0, ""},
    {1, R"sql(
        CREATE TABLE repos (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
            current_branch TEXT, dirty INTEGER NOT NULL DEFAULT 0, ahead INTEGER NOT NULL DEFAULT 0,
            behind INTEGER NOT NULL DEFAULT 0, last_commit_at INTEGER, pinned INTEGER NOT NULL DEFAULT 0,
            last_opened_at INTEGER);
        CREATE TABLE worktrees (id INTEGER PRIMARY KEY,
            repo_id INTEGER NOT NULL REFERENCES repos(id) ON DELETE CASCADE, path TEXT NOT NULL UNIQUE,
            branch TEXT, locked INTEGER NOT NULL DEFAULT 0, prunable INTEGER NOT NULL DEFAULT 0);
        CREATE TABLE review_annotations (id INTEGER PRIMARY KEY, repo_path TEXT NOT NULL, target TEXT NOT NULL,
            file_path TEXT NOT NULL, hunk_id TEXT, annotation_kind TEXT NOT NULL, body TEXT,
            created_at INTEGER NOT NULL);
        CREATE INDEX review_annotations_target ON review_annotations(repo_path, target);
        PRAGMA user_version = 1;
    )sql"},
    {2, R"sql(
        CREATE TABLE review_annotations (id INTEGER PRIMARY KEY, repo_path TEXT NOT NULL, target TEXT NOT NULL,
            file_path TEXT NOT NULL, hunk_id TEXT, annotation_kind TEXT NOT NULL, body TEXT,
            created_at INTEGER NOT NULL);
        CREATE INDEX review_annotations_target ON review_annotations(repo_path, target);
        CREATE TABLE repos (path TEXT PRIMARY KEY, name TEXT NOT NULL, kind TEXT NOT NULL, parent_path TEXT,
            scan_root TEXT, current_branch TEXT, detached INTEGER NOT NULL DEFAULT 0, dirty INTEGER,
            ahead INTEGER, behind INTEGER, last_commit_at INTEGER, pinned INTEGER NOT NULL DEFAULT 0,
            last_opened_at INTEGER, refreshed_at INTEGER, missing INTEGER NOT NULL DEFAULT 0);
        CREATE INDEX repos_parent ON repos(parent_path);
        CREATE INDEX repos_root ON repos(scan_root);
        PRAGMA user_version = 2;
    )sql"},
    {3, R"sql(
        CREATE TABLE repos (path TEXT PRIMARY KEY, name TEXT NOT NULL, kind TEXT NOT NULL, parent_path TEXT,
            scan_root TEXT, current_branch TEXT, detached INTEGER NOT NULL DEFAULT 0, dirty INTEGER,
            ahead INTEGER, behind INTEGER, last_commit_at INTEGER, pinned INTEGER NOT NULL DEFAULT 0,
            last_opened_at INTEGER, refreshed_at INTEGER, missing INTEGER NOT NULL DEFAULT 0);
        CREATE INDEX repos_parent ON repos(parent_path);
        CREATE INDEX repos_root ON repos(scan_root);
        CREATE TABLE annotations (repo TEXT NOT NULL, target TEXT NOT NULL, path TEXT NOT NULL,
            hunk TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL, value TEXT NOT NULL, updated_at INTEGER NOT NULL,
            PRIMARY KEY (repo, target, path, hunk, kind));
        PRAGMA user_version = 3;
    )sql"},
    {4, R"sql(
        CREATE TABLE repos (path TEXT PRIMARY KEY, name TEXT NOT NULL, kind TEXT NOT NULL, parent_path TEXT,
            scan_root TEXT, current_branch TEXT, detached INTEGER NOT NULL DEFAULT 0, dirty INTEGER,
            ahead INTEGER, behind INTEGER, last_commit_at INTEGER, pinned INTEGER NOT NULL DEFAULT 0,
            last_opened_at INTEGER, refreshed_at INTEGER, missing INTEGER NOT NULL DEFAULT 0,
            upstream TEXT, upstream_remote TEXT, upstream_branch TEXT, upstream_push_remote TEXT,
            operation TEXT, fetched_at INTEGER, last_commit_subject TEXT);
        CREATE INDEX repos_parent ON repos(parent_path);
        CREATE INDEX repos_root ON repos(scan_root);
        CREATE TABLE annotations (repo TEXT NOT NULL, target TEXT NOT NULL, path TEXT NOT NULL,
            hunk TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL, value TEXT NOT NULL, updated_at INTEGER NOT NULL,
            PRIMARY KEY (repo, target, path, hunk, kind));
        CREATE TABLE projects (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
            created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
        CREATE TABLE project_members (project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
            position INTEGER NOT NULL, path TEXT NOT NULL, scope TEXT NOT NULL DEFAULT '',
            PRIMARY KEY (project_id, path, scope));
        PRAGMA user_version = 4;
    )sql"},
};

// Repositories of versions 2 to 4: one found under /src, one added by path.
constexpr const char* kRepoRows =
    "INSERT INTO repos (path, name, kind, scan_root, current_branch, last_opened_at, refreshed_at) VALUES"
    " ('/src/a', 'a', 'main', '/src', 'main', 10, 11),"
    " ('/solo', 'solo', 'main', NULL, 'dev', NULL, 12);";

// Writes the schema before the rows, because the rows and any triggers among them need the tables.
// The raw connection is local, so it is gone before the caller opens the same file. The file name
// is fixed, which is why callers use a new folder for each file, and at() throws for a version
// that has no schema in the map.
std::filesystem::path old_file(const TempDir& dir, int version, const std::string& rows_sql) {
    const auto file = dir / "index.sqlite";
    RawDb raw(file);
    raw.exec(kOlderSchemas.at(version));
    raw.exec(rows_sql);
    return file;
}

// Each project as "name folder=F pinned=P opened=O last=L [path origin, ...]", by id.
std::vector<std::string> projects(sqlite3* db) {
    std::vector<std::string> out;
    for (const auto& p : rows(db,
                              "SELECT id, name, folder, pinned, opened_at, last_repository FROM projects "
                              "ORDER BY id")) {
        std::string line = p[1] + " folder=" + p[2] + " pinned=" + p[3] + " opened=" + p[4] + " last=" + p[5] + " [";
        for (const auto& m : rows(db, "SELECT path, origin, position FROM project_members WHERE project_id = " + p[0] +
                                          " ORDER BY position, path")) {
            // The position is written after the origin. Members come in order of position and then
            // path, so folder members, which all stand at 0 in these tests, come out sorted by
            // path.
            line += m[0] + " " + m[1] + " " + m[2] + ",";
        }
        out.push_back(line + "]");
    }
    return out;
}

// The schema to compare with comes from a database newly created in memory and not from a text
// kept here. A change to the tables that is made for new databases but left out of the migration
// steps therefore makes the comparison fail.
std::vector<std::string> fresh_schema() {
    auto db = repo_index::open_in_memory();
    EXPECT_TRUE(db);
    return schema(db->raw());
}

}  // namespace

// Builds a file of each older version, lets open_file migrate it and compares version, schema and
// rows. What survives depends on where the file starts: version 1 keeps none of its rows, not even
// a pinned repository; version 2 keeps its repositories but loses its review_annotations; versions
// 3 and 4 keep both repositories and annotations, and version 4 its projects as well.
TEST(IndexMigration, EveryOlderVersionReachesTheFinalSchemaKeepingWhatItShould) {
    struct Case {
        int version;
        std::string rows;
        std::vector<Row> repos;        // path, name, scan_root, current_branch, refreshed_at afterwards
        std::vector<Row> annotations;  // repo, target, value afterwards
        std::vector<std::string> projects;
    };
    // Shared by versions 2 to 4, which all insert kRepoRows. The order is by path, and "/solo"
    // sorts before "/src/a" because o comes before r.
    const std::vector<Row> kept_repos = {{"/solo", "solo", "null", "dev", "12"}, {"/src/a", "a", "/src", "main", "11"}};
    // What kRepoRows turns into when there are no projects yet. The scan root /src becomes a
    // folder project that takes its opened time, 10, from /src/a. The repository /solo has no scan
    // root, so it gets a project of its own with itself as a hand member, and is named as last
    // repository although it was not opened before.
    const std::vector<std::string> backfilled = {
        "src folder=/src pinned=0 opened=10 last=/src/a [/src/a folder 0,]",
        "solo folder=null pinned=0 opened=null last=/solo [/solo hand 0,]",
    };
    // In the version 4 case /solo already belongs to "mine", so no project of its own is made for
    // it. "mine" ends with last=null because its one member has no opened time; a project made for
    // a single repository names that repository regardless, as backfilled shows.
    const std::vector<Case> cases = {
        {0, "", {}, {}, {}},
        {1,
         "INSERT INTO repos (id, path, name, pinned, last_opened_at) VALUES (1, '/old', 'old', 1, 5);"
         "INSERT INTO worktrees (repo_id, path) VALUES (1, '/old-wt');"
         "INSERT INTO review_annotations (repo_path, target, file_path, annotation_kind, created_at)"
         " VALUES ('/old', 't', 'f', 'note', 1);",
         {},
         {},
         {}},
        {2,
         std::string(kRepoRows) +
             "INSERT INTO review_annotations (repo_path, target, file_path, annotation_kind, created_at)"
             " VALUES ('/src/a', 't', 'f', 'note', 1);",
         kept_repos,
         {},
         backfilled},
        {3,
         std::string(kRepoRows) + "INSERT INTO annotations (repo, target, path, kind, value, updated_at)"
                                  " VALUES ('/src/a', 't', 'f.txt', 'note', 'look here', 3);",
         kept_repos,
         {{"/src/a", "t", "look here"}},
         backfilled},
        {4,
         std::string(kRepoRows) + "UPDATE repos SET upstream = 'origin/main', fetched_at = 9 WHERE path = '/src/a';"
                                  "INSERT INTO annotations (repo, target, path, kind, value, updated_at)"
                                  " VALUES ('/src/a', 't', 'f.txt', 'note', 'look here', 3);"
                                  "INSERT INTO projects (name, created_at, updated_at) VALUES ('mine', 1, 2);"
                                  "INSERT INTO project_members (project_id, position, path) VALUES (1, 0, '/solo');",
         kept_repos,
         {{"/src/a", "t", "look here"}},
         {"mine folder=null pinned=0 opened=null last=null [/solo hand 0,]",
          "src folder=/src pinned=0 opened=10 last=/src/a [/src/a folder 0,]"}},
    };

    const auto expected_schema = fresh_schema();
    for (const auto& c : cases) {
        SCOPED_TRACE("from version " + std::to_string(c.version));
        TempDir dir;
        const auto file = old_file(dir, c.version, c.rows);

        auto db = repo_index::open_file(file);
        ASSERT_TRUE(db) << error_text(db.error());
        sqlite3* raw = db->raw();
        EXPECT_EQ(scalar(raw, "PRAGMA user_version"), 5);
        // Starting points differ, yet the result must equal a new database, so a step that leaves
        // behind an old table, index or column fails here even when the rows are right.
        EXPECT_EQ(schema(raw), expected_schema);
        EXPECT_EQ(rows(raw, "SELECT path, name, scan_root, current_branch, refreshed_at FROM repos ORDER BY path"),
                  c.repos);
        EXPECT_EQ(rows(raw, "SELECT repo, target, value FROM annotations"), c.annotations);
        EXPECT_EQ(projects(raw), c.projects);
        // Of the older schemas only version 4 has these columns and a projects table. The values
        // must come through as they were, and the times 1 and 2 of "mine" must not be replaced by
        // the time of the migration.
        if (c.version == 4) {
            EXPECT_EQ(rows(raw, "SELECT upstream, fetched_at FROM repos WHERE path = '/src/a'"),
                      (std::vector<Row>{{"origin/main", "9"}}));
            EXPECT_EQ(rows(raw, "SELECT created_at, updated_at FROM projects WHERE name = 'mine'"),
                      (std::vector<Row>{{"1", "2"}}));
        }
    }
}

// P exists already and holds /R/a and /d at positions 1 and 3, which stay as they are, gap
// included. Of its members only /R/a was opened, so P gets opened=100 and last=/R/a. The scan root
// /R becomes project R with both its repositories, /R/a included although P holds it too, and /R/b
// gives it 200 as the later time. The pinned /c is in no project and gets a pinned one of its own;
// /d gets none, since P holds it.
TEST(IndexMigration, ProjectsBackfillFromVersionFour) {
    TempDir dir;
    const auto file = old_file(dir, 4, R"sql(
        INSERT INTO repos (path, name, kind, scan_root, pinned, last_opened_at) VALUES
            ('/R/a', 'a', 'main', '/R', 0, 100),
            ('/R/b', 'b', 'main', '/R', 0, 200),
            ('/c', 'c', 'main', NULL, 1, NULL),
            ('/d', 'd', 'main', NULL, 0, NULL);
        INSERT INTO projects (name, created_at, updated_at) VALUES ('P', 5, 6);
        INSERT INTO project_members (project_id, position, path) VALUES (1, 3, '/d'), (1, 1, '/R/a');
    )sql");

    // New projects are stamped with the current time, so the clock is read on both sides of the
    // migration and the stamps must lie between the two readings, ends included.
    const auto before = repo_index::unix_now();
    auto db = repo_index::open_file(file);
    const auto after = repo_index::unix_now();
    ASSERT_TRUE(db) << error_text(db.error());
    sqlite3* raw = db->raw();

    EXPECT_EQ(projects(raw), (std::vector<std::string>{
                                 "P folder=null pinned=0 opened=100 last=/R/a [/R/a hand 1,/d hand 3,]",
                                 "R folder=/R pinned=0 opened=200 last=/R/b [/R/a folder 0,/R/b folder 0,]",
                                 "c folder=null pinned=1 opened=null last=/c [/c hand 0,]",
                             }));
    EXPECT_EQ(rows(raw, "SELECT created_at, updated_at FROM projects WHERE id = 1"), (std::vector<Row>{{"5", "6"}}));
    // Project 1 is P, which was there before; higher ids belong to projects that the migration
    // made, whose two times must be equal.
    for (const auto& times : rows(raw, "SELECT created_at, updated_at FROM projects WHERE id > 1")) {
        EXPECT_EQ(times[0], times[1]);
        EXPECT_GE(std::stoll(times[0]), before);
        EXPECT_LE(std::stoll(times[0]), after);
    }
    // P has id 1 and the two new projects 2 and 3. The AUTOINCREMENT counter has to stand at 3 as
    // well, so that the next project gets 4 and no id is given out twice.
    EXPECT_EQ(scalar(raw, "SELECT seq FROM sqlite_sequence WHERE name = 'projects'"), 3);
}

// Existing projects keep ids 1 and 2, the folder project follows, and projects for single
// repositories come last. The member /gone has no row in repos: it stays in its project, and the
// pin and opened time there come from /q alone.
TEST(IndexMigration, PinsAndTiesInTheBackfill) {
    TempDir dir;
    const auto file = old_file(dir, 4, R"sql(
        INSERT INTO repos (path, name, kind, scan_root, pinned, last_opened_at) VALUES
            ('/R/y', 'y', 'main', '/R', 0, 50),
            ('/R/x', 'x', 'main', '/R', 1, 50),
            ('/q', 'q', 'main', NULL, 1, 7),
            ('/s', 's', 'main', NULL, 0, 7),
            ('/t', 't', 'main', NULL, 0, 7);
        INSERT INTO projects (name, created_at, updated_at) VALUES ('pinned-old', 1, 1), ('tie', 1, 1);
        INSERT INTO project_members (project_id, position, path) VALUES
            (1, 0, '/q'), (1, 1, '/gone'), (2, 2, '/s'), (2, 1, '/t');
    )sql");

    auto db = repo_index::open_file(file);
    ASSERT_TRUE(db) << error_text(db.error());
    EXPECT_EQ(projects(db->raw()),
              (std::vector<std::string>{
                  // /q is pinned and already in a project that becomes pinned: no project of its own.
                  "pinned-old folder=null pinned=1 opened=7 last=/q [/q hand 0,/gone hand 1,]",
                  // Same time: the smaller position wins.
                  "tie folder=null pinned=0 opened=7 last=/t [/t hand 1,/s hand 2,]",
                  // Same time: the path that sorts first wins.
                  "R folder=/R pinned=0 opened=50 last=/R/x [/R/x folder 0,/R/y folder 0,]",
                  // Pinned inside an unpinned folder project: it keeps a pinned project of its own.
                  "x folder=null pinned=1 opened=50 last=/R/x [/R/x hand 0,]",
              }));
}

// The name is the last component of the path, with trailing slashes and a trailing "." left out of
// account. Where that leaves no name, as for the root, "./" or a path ending in "..", the whole
// text is used as given, so "//" stays "//". A ".." further up does not matter: "/a/../b" gives
// "b".
TEST(IndexMigration, FolderProjectNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/srv/code", "code"},
        {"/srv/code/", "code"},
        {"/srv/code//", "code"},
        {"/srv/code/.", "code"},
        {"/", "/"},
        {"//", "//"},
        {"/srv/..", "/srv/.."},
        {"relative", "relative"},
        {"./", "./"},
        {"/a/../b", "b"},
        {"/naïve", "naïve"},
    };
    for (const auto& [folder, name] : cases) {
        EXPECT_EQ(repo_index::folder_project_name(folder), name) << folder;
    }
}

// Takes the rule for the root through the migration itself: a scan root of "/" must give a project
// named "/" and not one with an empty name. The file starts at version 3, which has no projects
// table, so that table has to be created before the backfill can fill it.
TEST(IndexMigration, RootFolderProjectTakesTheWholeText) {
    TempDir dir;
    const auto file = old_file(dir, 3,
                               "INSERT INTO repos (path, name, kind, scan_root) VALUES ('/r', 'r', 'main', '/');");
    auto db = repo_index::open_file(file);
    ASSERT_TRUE(db) << error_text(db.error());
    EXPECT_EQ(rows(db->raw(), "SELECT name, folder FROM projects"), (std::vector<Row>{{"/", "/"}}));
}

// Each migration step is committed by itself together with its version number, so a failure undoes
// that step and leaves the file at the last version reached. SQLite rolls back schema changes
// along with rows, which is why a column added by the failed step must be gone.
TEST(IndexMigration, FailingStepIsRolledBackAndEarlierStepsStay) {
    struct Case {
        std::string name;
        int version;
        std::string sabotage;
        int version_after;
        std::string absent_sql;  // a query that finds what the failed step would have added
    };
    // In the first case the trigger refuses the project that step 5 makes for /R, so the file
    // stays at 4 without the folder column. In the second, step 3 goes through and step 4 then
    // meets a projects table that already exists, so the file stops at 3 without the upstream
    // column.
    const std::vector<Case> cases = {
        {"failure inside step 5", 4,
         "INSERT INTO repos (path, name, kind, scan_root) VALUES ('/R/a', 'a', 'main', '/R');"
         "CREATE TRIGGER no_projects BEFORE INSERT ON projects BEGIN SELECT RAISE(ABORT, 'no new projects'); END;",
         4, "SELECT count(*) FROM pragma_table_info('projects') WHERE name = 'folder'"},
        {"failure in step 4 after step 3 committed", 2, "CREATE TABLE projects (x TEXT);", 3,
         "SELECT count(*) FROM pragma_table_info('repos') WHERE name = 'upstream'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = old_file(dir, c.version, c.sabotage);

        auto db = repo_index::open_file(file);
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().index(), 0u);

        // Looks at the file through a raw connection, because open_file would start the migration
        // again.
        RawDb raw(file);
        EXPECT_EQ(raw.scalar("PRAGMA user_version"), c.version_after);
        EXPECT_EQ(raw.scalar(c.absent_sql), 0);
        // Holds for both cases: the version 4 file had this table from the start, and the version
        // 2 file got it from step 3, which must outlast the failure of step 4.
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'annotations'"), 1);
    }
}
