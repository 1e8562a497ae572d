// Rows of `repos`: reading columns into entries, storing places with their
// project membership, summaries, opens, missing marks and forgetting.
#include "repo_index/projects.hpp"
#include "repo_index/repos.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

using namespace index_test;
using repo_index::Database;
using repo_index::RepoEntry;
using repo_index::RepoKind;
using repo_index::RepoOperation;
using repo_index::RepositoryPlace;
using repo_index::RepoSummary;
using repo_index::RepoUpstream;
using repo_index::UpsertOutcome;

namespace {

// EXPECT is used because the ASSERT macros return without a value and do not compile in a function
// that returns one. After a failure the caller gets a default entry and carries on, so nothing
// empty is dereferenced.
RepoEntry read_one(Database& db, const std::string& path) {
    auto entry = repo_index::repository(db, path);
    EXPECT_TRUE(entry) << (entry ? "" : error_text(entry.error()));
    EXPECT_TRUE(entry && *entry) << "no row for " << path;
    return entry && *entry ? **entry : RepoEntry{};
}

// The values sit where a round trip could lose something: zero and false must stay distinct from
// unset, behind is the largest 32-bit count, one time is negative, the push remote differs from
// the remote, and the subject has quotes and non-ASCII letters.
RepoSummary full_summary() {
    RepoSummary s;
    s.current_branch = "main";
    s.detached = false;
    s.upstream = RepoUpstream{"origin/main", "origin", "main", "fork"};
    s.ahead = 2;
    s.behind = 4294967295u;
    s.operation = RepoOperation::cherry_pick;
    s.fetched_at = 0;
    s.last_commit_at = -5;
    s.last_commit_subject = "Fix \"quotes\" and ünïcode";
    s.dirty = false;
    return s;
}

}  // namespace

TEST(IndexRepos, RowWithOnlyKeyColumnsHasAnEmptySummary) {
    auto db = fresh();
    exec(db, "INSERT INTO repos (path, name, kind) VALUES ('/r', 'r', 'main')");
    // Fields not set here keep their defaults, so the comparison also shows that columns left out
    // of the insert read back as unset and that the default kind is main.
    RepoEntry expected;
    expected.path = "/r";
    expected.name = "r";
    EXPECT_EQ(read_one(db, "/r"), expected);

    auto none = repo_index::repository(db, "/r/");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << "paths are looked up exactly";
}

TEST(IndexRepos, ColumnsMapToFieldsByTheirRules) {
    struct Case {
        const char* what;
        const char* set;  // assignments for one UPDATE of the row
        RepoSummary summary;
        RepoKind kind = RepoKind::main;
    };
    // Starts from an empty summary and applies one change, so a case names just the fields that
    // its columns should fill and the comparison covers the rest as unset.
    const auto with = [](auto change) {
        RepoSummary s;
        change(s);
        return s;
    };
    // An upstream needs its name, remote and branch together; if one is missing the whole upstream
    // reads as unset, even with a push remote present. Operation and kind match exact lower-case
    // text. An unknown operation becomes unset, while 'none' is a value of its own, and an unknown
    // kind becomes main. None of these is an error.
    const Case cases[] = {
        {"three upstream columns, no push remote", "upstream = 'o/m', upstream_remote = 'o', upstream_branch = 'm'",
         with([](RepoSummary& s) {
             // With no push remote stored, the upstream's own remote "o" stands in for it.
             s.upstream = RepoUpstream{"o/m", "o", "m", "o"};
         })},
        {"upstream branch missing", "upstream = 'o/m', upstream_remote = 'o', upstream_push_remote = 'p'",
         RepoSummary{}},
        {"upstream name missing", "upstream_remote = 'o', upstream_branch = 'm'", RepoSummary{}},
        {"operation none", "operation = 'none'", with([](RepoSummary& s) { s.operation = RepoOperation::none; })},
        {"operation cherry-pick", "operation = 'cherry-pick'",
         with([](RepoSummary& s) { s.operation = RepoOperation::cherry_pick; })},
        {"operation in capitals", "operation = 'MERGE'", RepoSummary{}},
        {"unknown operation", "operation = 'bisect'", RepoSummary{}},
        {"kind Worktree", "kind = 'Worktree'", RepoSummary{}, RepoKind::main},
        {"kind worktree", "kind = 'worktree'", RepoSummary{}, RepoKind::worktree},
        {"largest count", "ahead = 4294967295, behind = 0", with([](RepoSummary& s) {
             // This is 2^32 - 1, the last count that fits. One more makes the read fail, as the
             // next test shows.
             s.ahead = 4294967295u;
             s.behind = 0;
         })},
        {"any non-zero flag", "detached = -7, dirty = 2", with([](RepoSummary& s) {
             s.detached = true;
             s.dirty = true;
         })},
        {"zero times", "fetched_at = 0, last_commit_at = 0", with([](RepoSummary& s) {
             // Zero is a real time here and must not be taken for unset.
             s.fetched_at = 0;
             s.last_commit_at = 0;
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = fresh();
        exec(db, "INSERT INTO repos (path, name, kind) VALUES ('/r', 'r', 'main')");
        // The row starts with its key columns alone, so what is read beyond them comes from this
        // one update.
        exec(db, std::string("UPDATE repos SET ") + c.set);
        RepoEntry entry = read_one(db, "/r");
        EXPECT_EQ(entry.summary, c.summary);
        EXPECT_EQ(entry.kind, c.kind);
    }
}

TEST(IndexRepos, ValuesOfTheWrongTypeOrRangeFailTheRead) {
    // Unknown words are tolerated by the reader, but a wrong storage type or range is an error.
    // The two counts lie just outside 0 to 4294967295. A fraction is no flag, although integers
    // such as 2 or -7 are accepted as true.
    const char* sets[] = {
        "ahead = -1",
        "behind = 4294967296",
        "detached = 'yes'",
        "last_opened_at = 'soon'",
        "dirty = 1.5",
        "current_branch = X'6d61696e'",  // a blob, not text
        "name = CAST(X'FF' AS TEXT)",    // not UTF-8
        "operation = X'6d65726765'",     // "merge" as a blob
    };
    for (const char* set : sets) {
        SCOPED_TRACE(set);
        auto db = fresh();
        // Row /a stays intact beside the broken /r. It shows that a bad row fails the list and its
        // own lookup but leaves the lookup of other rows working.
        exec(db, "INSERT INTO repos (path, name, kind) VALUES ('/a', 'a', 'main'), ('/r', 'r', 'main')");
        exec(db, std::string("UPDATE repos SET ") + set + " WHERE path = '/r'");
        auto one = repo_index::repository(db, "/r");
        ASSERT_FALSE(one);
        EXPECT_TRUE(is_database_kind(one.error()));
        EXPECT_FALSE(repo_index::repositories(db)) << "one bad row fails the whole list";
        EXPECT_TRUE(repo_index::repository(db, "/a"));
    }
}

TEST(IndexRepos, ListIsOrderedByNameFoldingAsciiCaseThenPath) {
    auto db = fresh();
    exec(db,
         "INSERT INTO repos (path, name, kind) VALUES ('/z', 'Zeta', 'main'), ('/2', 'beta', 'main'),"
         " ('/1', 'Beta', 'main'), ('/3', 'alpha', 'main'), ('/0', 'beta', 'main')");
    auto all = repo_index::repositories(db);
    ASSERT_TRUE(all);
    std::vector<std::string> paths;
    for (const auto& e : *all) paths.push_back(e.path);
    // The names beta, Beta and beta are equal once case is folded, so their paths /0, /1 and /2
    // decide. Byte order would instead put the capitalised names first.
    EXPECT_EQ(paths, (std::vector<std::string>{"/3", "/0", "/1", "/2", "/z"}));

    auto empty = fresh();
    auto none = repo_index::repositories(empty);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(IndexRepos, OpensAndMissingMarksTouchOnlyTheirColumns) {
    auto db = fresh();
    // The row starts as missing, with a refresh time of 10, so a change to either column would be
    // visible after the calls below.
    exec(db, "INSERT INTO repos (path, name, kind, refreshed_at, missing) VALUES ('/r', 'r', 'main', 10, 1)");

    // Opening a repository also clears its missing mark, but it does not count as a refresh.
    EXPECT_EQ(repo_index::mark_opened(db, "/r", 77), 1);
    EXPECT_EQ(query(db, "SELECT last_opened_at, missing, refreshed_at FROM repos"),
              (std::vector<Row>{{"77", "0", "10"}}));

    // Marking the row missing again keeps the time of the last open.
    EXPECT_EQ(repo_index::set_missing(db, "/r", true), 1);
    EXPECT_EQ(query(db, "SELECT last_opened_at, missing, refreshed_at FROM repos"),
              (std::vector<Row>{{"77", "1", "10"}}));

    // Both calls update existing rows and return how many they changed. An unknown path gives 0
    // and creates no row.
    EXPECT_EQ(repo_index::mark_opened(db, "/gone", 5), 0);
    EXPECT_EQ(repo_index::set_missing(db, "/gone", true), 0);
    EXPECT_EQ(query(db, "SELECT count(*) FROM repos"), (std::vector<Row>{{"1"}}));
}

TEST(IndexRepos, SummaryIsWrittenAndReadBack) {
    auto db = fresh();
    exec(db, "INSERT INTO repos (path, name, kind, missing) VALUES ('/r', 'r', 'main', 1)");

    // Writing a summary also sets the refresh time and clears the missing mark that the row was
    // inserted with.
    EXPECT_EQ(repo_index::update_summary(db, "/r", full_summary(), 300), 1);
    RepoEntry entry = read_one(db, "/r");
    EXPECT_EQ(entry.summary, full_summary());
    EXPECT_EQ(entry.refreshed_at, 300);
    EXPECT_FALSE(entry.missing);

    // An empty summary clears every column again, the upstream's four included.
    EXPECT_EQ(repo_index::update_summary(db, "/r", RepoSummary{}, 301), 1);
    EXPECT_EQ(read_one(db, "/r").summary, RepoSummary{});
    // The raw columns are checked because reading the entry would hide leftovers: an upstream with
    // a part missing reads as unset, so a stale upstream_remote would go unnoticed above.
    EXPECT_EQ(query(db,
                    "SELECT upstream, upstream_remote, upstream_branch, upstream_push_remote, operation, dirty "
                    "FROM repos"),
              (std::vector<Row>{{"null", "null", "null", "null", "null", "null"}}));

    EXPECT_EQ(repo_index::update_summary(db, "/nothing", full_summary(), 1), 0);
}

TEST(IndexRepos, UpsertOfANewPathWithoutScanRootGetsAListProjectOnce) {
    auto db = fresh();
    // The third field is the scan root and the fourth the parent path. An empty scan root means
    // that the place was not found under one, and both are stored as NULL in a new row.
    RepositoryPlace place{"/src/app", "app", {}, std::nullopt, RepoKind::main};
    EXPECT_EQ(repo_index::upsert_repository(db, place, 40), UpsertOutcome::stored);
    // The second call finds the path already held by its list project. The times in the row and
    // the project stay at 40, and there is still a single project with a single member.
    EXPECT_EQ(repo_index::upsert_repository(db, place, 41), UpsertOutcome::stored);

    EXPECT_EQ(query(db, "SELECT path, name, kind, parent_path, scan_root, refreshed_at, missing FROM repos"),
              (std::vector<Row>{{"/src/app", "app", "main", "null", "null", "40", "0"}}));
    EXPECT_EQ(query(db,
                    "SELECT id, name, folder, pinned, opened_at, last_repository, created_at, updated_at "
                    "FROM projects"),
              (std::vector<Row>{{"1", "app", "null", "0", "null", "/src/app", "40", "40"}}));
    EXPECT_EQ(query(db, "SELECT project_id, position, path, scope, origin FROM project_members"),
              (std::vector<Row>{{"1", "0", "/src/app", "", "hand"}}));
}

TEST(IndexRepos, UpsertOfAnExistingRowKeepsItsOtherColumns) {
    auto db = fresh();
    // The columns beyond name and kind get values that differ from what a new row would hold, so
    // an upsert that replaced the whole row would lose them visibly.
    exec(db,
         "INSERT INTO repos (path, name, kind, refreshed_at, last_opened_at, pinned, missing, current_branch, "
         "dirty) VALUES ('/w', 'old', 'main', 10, 20, 1, 1, 'dev', 1)");
    RepositoryPlace place{"/w", "new", {}, std::filesystem::path("/main"), RepoKind::worktree};
    EXPECT_EQ(repo_index::upsert_repository(db, place, 99), UpsertOutcome::stored);
    // The name, kind and parent path come from the place, and the missing mark is cleared. The
    // time 99 is not used, since refreshed_at is set when a row is first inserted and otherwise
    // belongs to update_summary.
    EXPECT_EQ(query(db,
                    "SELECT name, kind, parent_path, refreshed_at, last_opened_at, pinned, missing, "
                    "current_branch, dirty FROM repos"),
              (std::vector<Row>{{"new", "worktree", "/main", "10", "20", "1", "0", "dev", "1"}}));
}

TEST(IndexRepos, UpsertWithScanRootsMakesFolderMembers) {
    auto db = fresh();
    // The scan root of a place is matched with a project's folder, so these rows must exist before
    // the upserts below.
    exec(db,
         "INSERT INTO projects (name, created_at, updated_at, folder) VALUES ('R', 1, 1, '/R'), ('R2', 1, 1, '/R2')");
    // Project 2 already holds the path by hand at position 4, which the last upsert has to keep.
    exec(db, "INSERT INTO project_members (project_id, position, path, origin) VALUES (2, 4, '/R/a', 'hand')");

    // This adds the path to project 1 as a folder member at position 0, although project 2 already
    // holds it by hand. Being held elsewhere does not stop a scan from adding it to the folder's
    // project.
    EXPECT_EQ(repo_index::upsert_repository(db, {"/R/a", "a", "/R", std::nullopt, RepoKind::main}, 5),
              UpsertOutcome::stored);
    EXPECT_EQ(repo_index::upsert_repository(db, {"/R/a", "a", {}, std::nullopt, RepoKind::main}, 6),
              UpsertOutcome::stored);
    EXPECT_EQ(query(db, "SELECT scan_root FROM repos"), (std::vector<Row>{{"/R"}}))
        << "no scan root keeps the stored one";
    EXPECT_EQ(query(db, "SELECT count(*) FROM projects"), (std::vector<Row>{{"2"}})) << "held already: no list project";

    EXPECT_EQ(repo_index::upsert_repository(db, {"/R/a", "a", "/R2", std::nullopt, RepoKind::main}, 7),
              UpsertOutcome::stored);
    EXPECT_EQ(query(db, "SELECT scan_root FROM repos"), (std::vector<Row>{{"/R2"}}));
    // Moving the scan root to /R2 changes the origin of project 2's member but not its position 4.
    // The membership in project 1 stays, so an upsert adds or converts memberships and does not
    // remove those under a former scan root.
    EXPECT_EQ(query(db, "SELECT project_id, position, path, origin FROM project_members ORDER BY project_id"),
              (std::vector<Row>{{"1", "0", "/R/a", "folder"}, {"2", "4", "/R/a", "folder"}}))
        << "a hand member of the folder's project becomes a folder member in its place";
}

TEST(IndexRepos, UpsertUnderAScanRootWithoutFolderProjectWritesNothing) {
    auto db = fresh();
    // The row names /old as its scan root, but no project has that folder. A project removed while
    // its scan was still running would leave the same state.
    exec(db, "INSERT INTO repos (path, name, kind, scan_root) VALUES ('/old/r', 'r', 'main', '/old')");
    const auto before = query(db, "SELECT * FROM repos");
    // The changed name would show up in the comparison below if the existing row were updated
    // before the folder project was looked up and the write then kept.
    EXPECT_EQ(repo_index::upsert_repository(db, {"/old/r", "renamed", "/old", std::nullopt, RepoKind::main}, 5),
              UpsertOutcome::not_stored);
    // The same refusal applies to a path without a row. The outcome is a value of its own and not
    // an error, so callers must tell not_stored from stored.
    EXPECT_EQ(repo_index::upsert_repository(db, {"/old/new", "new", "/old", std::nullopt, RepoKind::main}, 5),
              UpsertOutcome::not_stored);
    EXPECT_EQ(query(db, "SELECT * FROM repos"), before);
    EXPECT_EQ(query(db, "SELECT count(*) FROM project_members"), (std::vector<Row>{{"0"}}));
    EXPECT_EQ(query(db, "SELECT count(*) FROM projects"), (std::vector<Row>{{"0"}}));
    // The transaction is over: another can begin.
    EXPECT_EQ(repo_index::upsert_repository(db, {"/x", "x", {}, std::nullopt, RepoKind::main}, 6),
              UpsertOutcome::stored);
}

TEST(IndexRepos, ForgettingDeletesRowsNoProjectHolds) {
    // The outcome for the rows in repos is the same in both rounds; the flag decides just what
    // happens to the annotations of forgotten paths.
    for (bool drop : {true, false}) {
        SCOPED_TRACE(drop ? "dropping annotations" : "keeping annotations");
        auto db = fresh();
        // Path a has a row and a project, b has a row and no project, and c below has an
        // annotation without a row.
        exec(db, "INSERT INTO repos (path, name, kind) VALUES ('a', 'a', 'main'), ('b', 'b', 'main')");
        exec(db, "INSERT INTO projects (name, created_at, updated_at) VALUES ('p', 1, 1)");
        exec(db, "INSERT INTO project_members (project_id, position, path) VALUES (1, 0, 'a')");
        exec(db,
             "INSERT INTO annotations (repo, target, path, kind, value, updated_at) VALUES "
             "('b', 't', 'f', 'note', 'x', 1), ('c', 't', 'f', 'note', 'x', 1)");

        // a stays because project 1 holds it, b is deleted and reported once although it is passed
        // twice, and c is not reported because there was no row to delete. The annotations of b go
        // when drop is set, while those of c stay in both rounds.
        auto forgotten = repo_index::forget_paths(db, {"b", "a", "b", "c"}, drop);
        ASSERT_TRUE(forgotten);
        EXPECT_EQ(*forgotten, (std::vector<std::string>{"b"}));
        EXPECT_EQ(query(db, "SELECT path FROM repos"), (std::vector<Row>{{"a"}}));
        EXPECT_EQ(query(db, "SELECT repo FROM annotations ORDER BY repo"),
                  drop ? (std::vector<Row>{{"c"}}) : (std::vector<Row>{{"b"}, {"c"}}))
            << "a path without a row keeps its annotations";
    }
    auto db = fresh();
    // An empty list is valid input and succeeds with an empty result.
    auto none = repo_index::forget_paths(db, {}, true);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(IndexRepos, PathTextReplacesInvalidBytes) {
    EXPECT_EQ(repo_index::path_text("/src/r\xC3\xA9po"), "/src/r\xC3\xA9po");
    // Both bad bytes become U+FFFD, which is EF BF BD in UTF-8. FF can never occur in UTF-8, and
    // C3 needs a continuation byte but is followed by x. The x itself is kept, so a broken
    // sequence does not swallow the character after it.
    EXPECT_EQ(repo_index::path_text("/src/\xFF\xC3x"), "/src/\xEF\xBF\xBD\xEF\xBF\xBDx");
}
