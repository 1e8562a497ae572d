// Opening the index database: a new file, the in-memory stand-by, and files
// that must not be changed.
#include "repo_index/database.hpp"
#include "repo_index/migrate.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace index_test;
using repo_index::open_file;
using repo_index::open_in_memory;

namespace {

const std::vector<std::string> kFinalSchema = {
    "table annotations: repo TEXT NOT NULL PK 1, target TEXT NOT NULL PK 2, path TEXT NOT NULL PK 3,"
    " hunk TEXT NOT NULL DEFAULT '' PK 4, kind TEXT NOT NULL PK 5, value TEXT NOT NULL,"
    " updated_at INTEGER NOT NULL,",
    "table project_members: project_id INTEGER NOT NULL PK 1, position INTEGER NOT NULL, path TEXT NOT NULL PK 2,"
    " scope TEXT NOT NULL DEFAULT '' PK 3, origin TEXT NOT NULL DEFAULT 'hand',"
    " FK project_id->projects(id) ON DELETE CASCADE,",
    "table projects: id INTEGER PK 1, name TEXT NOT NULL, created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL, folder TEXT, pinned INTEGER NOT NULL DEFAULT 0, opened_at INTEGER,"
    " last_repository TEXT,",
    "table repos: path TEXT PK 1, name TEXT NOT NULL, kind TEXT NOT NULL, parent_path TEXT, scan_root TEXT,"
    " current_branch TEXT, detached INTEGER NOT NULL DEFAULT 0, dirty INTEGER, ahead INTEGER, behind INTEGER,"
    " last_commit_at INTEGER, pinned INTEGER NOT NULL DEFAULT 0, last_opened_at INTEGER, refreshed_at INTEGER,"
    " missing INTEGER NOT NULL DEFAULT 0, upstream TEXT, upstream_remote TEXT, upstream_branch TEXT,"
    " upstream_push_remote TEXT, operation TEXT, fetched_at INTEGER, last_commit_subject TEXT,",
    "table sqlite_sequence: name , seq ,",
    "index project_members_path on project_members(path,)",
    "index projects_folder on projects(folder,) unique",
    "index repos_parent on repos(parent_path,)",
    "index repos_root on repos(scan_root,)",
};

std::int64_t row_count(sqlite3* db) {
    std::int64_t total = 0;
    for (const char* table : {"repos", "projects", "project_members", "annotations", "sqlite_sequence"}) {
        total += scalar(db, std::string("SELECT count(*) FROM ") + table);
    }
    return total;
}

// SQL texts of the statements a connection runs, including each statement of a script.
int collect_statement(unsigned, void* context, void* stmt, void*) {
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    static_cast<std::vector<std::string>*>(context)->emplace_back(sql != nullptr ? sql : "");
    sqlite3_free(sql);
    return 0;
}

}  // namespace

TEST(IndexOpen, NewFileGetsTheFinalSchemaEmptyAndConfigured) {
    TempDir dir;
    auto db = open_file(dir / "index.sqlite");
    ASSERT_TRUE(db) << error_text(db.error());

    EXPECT_EQ(scalar(db->raw(), "PRAGMA user_version"), 5);
    EXPECT_EQ(schema(db->raw()), kFinalSchema);
    EXPECT_EQ(row_count(db->raw()), 0);
    EXPECT_EQ(rows(db->raw(), "PRAGMA journal_mode"), std::vector<Row>{{"wal"}});
    EXPECT_EQ(scalar(db->raw(), "PRAGMA synchronous"), 1);  // NORMAL
    EXPECT_EQ(scalar(db->raw(), "PRAGMA foreign_keys"), 1);
}

TEST(IndexOpen, ReopeningAFileAtVersionFiveKeepsItsRows) {
    TempDir dir;
    const auto file = dir / "index.sqlite";
    {
        auto db = open_file(file);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("INSERT INTO repos (path, name, kind) VALUES ('/r', 'r', 'main')"));
    }
    auto again = open_file(file);
    ASSERT_TRUE(again) << error_text(again.error());
    EXPECT_EQ(rows(again->raw(), "SELECT path, name FROM repos"), (std::vector<Row>{{"/r", "r"}}));
    EXPECT_EQ(scalar(again->raw(), "SELECT count(*) FROM projects"), 0);
}

TEST(IndexOpen, InMemoryIsMigratedPrivateAndEnforcesForeignKeys) {
    auto db = open_in_memory();
    ASSERT_TRUE(db) << error_text(db.error());
    EXPECT_EQ(scalar(db->raw(), "PRAGMA user_version"), 5);
    EXPECT_EQ(schema(db->raw()), kFinalSchema);
    EXPECT_EQ(scalar(db->raw(), "PRAGMA foreign_keys"), 1);

    ASSERT_TRUE(
        db->exec("INSERT INTO projects (name, created_at, updated_at) VALUES ('p', 1, 1);"
                 "INSERT INTO project_members (project_id, position, path) VALUES (1, 0, '/a');"
                 "DELETE FROM projects;"));
    EXPECT_EQ(scalar(db->raw(), "SELECT count(*) FROM project_members"), 0) << "members follow their project";
    EXPECT_FALSE(db->exec("INSERT INTO project_members (project_id, position, path) VALUES (42, 0, '/a')"));

    auto other = open_in_memory();
    ASSERT_TRUE(other);
    EXPECT_EQ(scalar(other->raw(), "SELECT count(*) FROM projects"), 0);
}

TEST(IndexOpen, FileThatIsNotADatabaseIsRefusedAndLeftAsItWas) {
    TempDir dir;
    const auto file = dir / "index.sqlite";
    std::string garbage(8192, '\0');
    std::mt19937 random(7);
    for (auto& byte : garbage) byte = static_cast<char>(random());
    std::ofstream(file, std::ios::binary) << garbage;

    auto db = open_file(file);
    ASSERT_FALSE(db);
    EXPECT_TRUE(is_database_kind(db.error()));
    EXPECT_EQ(error_text(db.error()), "file is not a database");
    EXPECT_EQ(read_bytes(file), garbage);
    EXPECT_FALSE(std::filesystem::exists(dir / "index.sqlite-wal"));
}

TEST(IndexOpen, MissingFolderIsAnOpenError) {
    TempDir dir;
    auto db = open_file(dir / "absent" / "index.sqlite");
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().index(), 1u);
    EXPECT_FALSE(error_text(db.error()).empty());
}

TEST(IndexOpen, NewerVersionIsUsedAsItIs) {
    TempDir dir;
    const auto file = dir / "index.sqlite";
    {
        RawDb raw(file);
        raw.exec("CREATE TABLE future (x TEXT); INSERT INTO future VALUES ('kept'); PRAGMA user_version = 9;");
    }
    auto db = open_file(file);
    ASSERT_TRUE(db) << error_text(db.error());
    EXPECT_EQ(scalar(db->raw(), "PRAGMA user_version"), 9);
    EXPECT_EQ(rows(db->raw(), "SELECT name FROM sqlite_master"), std::vector<Row>{{"future"}});
    EXPECT_EQ(rows(db->raw(), "SELECT x FROM future"), std::vector<Row>{{"kept"}});
}

TEST(IndexOpen, CurrentOrNewerVersionRunsOnlyTheVersionQuery) {
    for (int version : {5, 9, 2147483647}) {
        SCOPED_TRACE(version);
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        repo_index::Database db(raw);
        ASSERT_TRUE(db.exec("PRAGMA user_version = " + std::to_string(version)));
        std::vector<std::string> ran;
        sqlite3_trace_v2(raw, SQLITE_TRACE_STMT, collect_statement, &ran);

        auto migrated = repo_index::migrate(db);
        ASSERT_TRUE(migrated);
        EXPECT_EQ(*migrated, static_cast<std::uint32_t>(version));
        EXPECT_EQ(ran, std::vector<std::string>{"PRAGMA user_version"});
    }
}

TEST(IndexOpen, EveryStepIsItsOwnImmediateTransaction) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    repo_index::Database db(raw);
    std::vector<std::string> ran;
    sqlite3_trace_v2(raw, SQLITE_TRACE_STMT, collect_statement, &ran);
    ASSERT_TRUE(repo_index::migrate(db));

    std::vector<std::string> frame;
    for (const auto& sql : ran) {
        if (sql == "BEGIN IMMEDIATE" || sql == "COMMIT" || sql.starts_with("PRAGMA user_version")) frame.push_back(sql);
    }
    std::vector<std::string> expected{"PRAGMA user_version"};
    for (int step = 1; step <= 5; ++step) {
        expected.insert(expected.end(), {"BEGIN IMMEDIATE", "PRAGMA user_version = " + std::to_string(step), "COMMIT"});
    }
    EXPECT_EQ(frame, expected);
}

TEST(IndexOpen, NegativeVersionIsADatabaseErrorAndChangesNothing) {
    TempDir dir;
    const auto file = dir / "index.sqlite";
    {
        RawDb raw(file);
        raw.exec("PRAGMA user_version = -1");
    }
    auto db = open_file(file);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().index(), 0u);
    RawDb raw(file);
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), -1);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master"), 0);
}
