// Projects and members: the project of a path, reading projects with their
// members in member order, inserting hand members.
#include "repo_index/projects.hpp"
#include "repo_index/repos.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

using namespace index_test;
using repo_index::Database;
using repo_index::MemberOrigin;
using repo_index::Project;
using repo_index::ProjectMember;

namespace {

// Reduces members to their paths in the order they were read, so a single comparison checks both
// content and order.
std::vector<std::string> member_paths_of(const Project& p) {
    std::vector<std::string> out;
    for (const auto& m : p.members) out.push_back(m.path);
    return out;
}

}  // namespace

// Both projects hold /src/r, one as a folder member and one as a hand member, so opened_at and
// then the id decide. With 50 against 80 the list project wins, and with 80 against 80 the smaller
// id 1 wins. NULL loses to a time as small as 3.
TEST(IndexProjects, PathGoesToTheMostRecentlyOpenedProjectHoldingIt) {
    struct Case {
        const char* what;
        const char* folder_opened;  // SQL value of the folder project's opened_at (id 1)
        const char* list_opened;    // of the list project (id 2)
        std::int64_t expected;
    };
    const Case cases[] = {
        {"list opened later", "50", "80", 2},          {"folder opened later", "90", "80", 1},
        {"same second: smaller id", "80", "80", 1},    {"neither opened: smaller id", "NULL", "NULL", 1},
        {"opened beats never opened", "NULL", "3", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = fresh();
        // The opened_at values are spliced in as SQL text so that a case can supply NULL. In an
        // empty database the two rows get ids 1 and 2 in this order, which is what the expected
        // ids rely on.
        exec(db, std::string("INSERT INTO projects (name, created_at, updated_at, folder, opened_at) VALUES "
                             "('f', 1, 1, '/src', ") +
                     c.folder_opened + "), ('l', 1, 1, NULL, " + c.list_opened + ")");
        exec(db,
             "INSERT INTO project_members (project_id, position, path, origin) VALUES "
             "(1, 0, '/src/r', 'folder'), (2, 0, '/src/r', 'hand')");
        EXPECT_EQ(repo_index::project_for_path(db, "/src/r", "r", 9), c.expected);
        // A path that is already held must not lead to a further project.
        EXPECT_EQ(query(db, "SELECT count(*) FROM projects"), (std::vector<Row>{{"2"}}));
    }
}

TEST(IndexProjects, PathHeldByNoProjectGetsItsOwnListProject) {
    auto db = fresh();
    auto id = repo_index::project_for_path(db, "/src/r", "r", 42);
    ASSERT_TRUE(id);
    // The path is held by now, so the same id comes back. The new name "other" and the time 43 are
    // ignored, as the full comparison below shows with name "r" and both times at 42.
    EXPECT_EQ(repo_index::project_for_path(db, "/src/r", "other", 43), *id);

    auto p = repo_index::project(db, *id);
    // Two levels are tested here and in similar places: the outer one says whether the read
    // succeeded, the inner one whether the project exists.
    ASSERT_TRUE(p && *p);
    Project expected;
    expected.id = *id;
    expected.name = "r";
    expected.members = {{"/src/r", MemberOrigin::hand}};
    expected.last_repository = "/src/r";
    expected.created_at = 42;
    expected.updated_at = 42;
    EXPECT_EQ(**p, expected);
    // The first member of a new list project starts at position 0 with an empty scope, not a NULL
    // one.
    EXPECT_EQ(query(db, "SELECT position, scope FROM project_members"), (std::vector<Row>{{"0", ""}}));

    // An unknown id is a successful read with no project in it, not an error.
    auto unknown = repo_index::project(db, 999);
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(*unknown);
}

// Unlike project_for_path, which is handed a name, this call takes the name from the path's row in
// repos. Without that row it succeeds with an empty result and creates nothing.
TEST(IndexProjects, EnsureNeedsARepositoryRow) {
    auto db = fresh();
    auto none = repo_index::ensure_project_for_path(db, "/src/r", 5);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(query(db, "SELECT count(*) FROM projects"), (std::vector<Row>{{"0"}}));

    // The name differs from the last path component, so a project named after the path instead of
    // the row would be noticed.
    exec(db, "INSERT INTO repos (path, name, kind) VALUES ('/src/r', 'Repo R', 'main')");
    auto made = repo_index::ensure_project_for_path(db, "/src/r", 6);
    ASSERT_TRUE(made && *made);
    EXPECT_EQ((*made)->name, "Repo R");
    EXPECT_EQ(member_paths_of(**made), (std::vector<std::string>{"/src/r"}));
    // The second call finds the project made by the first one, so repeating the call adds no
    // duplicate.
    auto again = repo_index::ensure_project_for_path(db, "/src/r", 7);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->id, (*made)->id);
}

TEST(IndexProjects, MembershipCountsOnlyExistingProjects) {
    auto db = fresh();
    exec(db, "INSERT INTO projects (name, created_at, updated_at) VALUES ('p', 1, 1)");
    exec(db, "INSERT INTO project_members (project_id, position, path) VALUES (1, 0, '/held')");
    // SQLite would refuse a member row for the absent project 7 while foreign keys are enforced.
    // Enforcement is switched off for this one insert and on again afterwards, which leaves the
    // orphan row in place.
    exec(db, "PRAGMA foreign_keys = OFF");
    exec(db, "INSERT INTO project_members (project_id, position, path) VALUES (7, 0, '/orphan')");
    exec(db, "PRAGMA foreign_keys = ON");
    EXPECT_EQ(repo_index::is_member(db, "/held"), true);
    EXPECT_EQ(repo_index::is_member(db, "/orphan"), false);
    // The lookup compares text exactly, so callers have to pass a path in its stored form, without
    // a trailing slash.
    EXPECT_EQ(repo_index::is_member(db, "/held/"), false);
}

TEST(IndexProjects, HandMembersGetConsecutivePositionsSkippingRepeats) {
    auto db = fresh();
    exec(db, "INSERT INTO projects (name, created_at, updated_at) VALUES ('p', 1, 1)");
    // The last argument lists paths to leave out. Going through a, b, a, c: a takes position 0, b
    // is left out, the second a is a repeat, and c takes position 1. Skipped entries use up no
    // position, so there are no gaps.
    ASSERT_TRUE(repo_index::insert_members(db, 1, {"a", "b", "a", "c"}, {"b"}));
    EXPECT_EQ(query(db, "SELECT path, position, origin FROM project_members ORDER BY position"),
              (std::vector<Row>{{"a", "0", "hand"}, {"c", "1", "hand"}}));
    // Repeats inside one call are dropped quietly, but c is already stored from the call above,
    // and that is reported as a database error.
    auto clash = repo_index::insert_members(db, 1, {"c"}, {});
    ASSERT_FALSE(clash) << "a path already a member is the caller's mistake";
    EXPECT_TRUE(is_database_kind(clash.error()));
}

TEST(IndexProjects, MembersReadInMemberOrder) {
    auto db = fresh();
    exec(db, "INSERT INTO projects (name, created_at, updated_at, folder) VALUES ('src', 1, 2, '/src')");
    // The three folder members share position 0, so their order has to come from something other
    // than the position. The hand members are inserted out of order, and /w carries the origin
    // 'Folder' with a capital.
    exec(db,
         "INSERT INTO project_members (project_id, position, path, origin) VALUES "
         "(1, 0, '/src/Zed', 'folder'), (1, 0, '/src/alpha', 'folder'), (1, 0, '/src/Beta', 'folder'),"
         "(1, 1, '/x', 'hand'), (1, 0, '/y', 'hand'), (1, 2, '/w', 'Folder')");
    auto p = repo_index::project(db, 1);
    ASSERT_TRUE(p && *p);
    // Folder members come first, ordered without regard to ASCII case: alpha, Beta, Zed. Hand
    // members follow by position: /y at 0, /x at 1, /w at 2. /y shares position 0 with the folder
    // members and still comes after them.
    EXPECT_EQ(member_paths_of(**p),
              (std::vector<std::string>{"/src/alpha", "/src/Beta", "/src/Zed", "/y", "/x", "/w"}));
    EXPECT_EQ((*p)->members.back().origin, MemberOrigin::hand) << "only exactly \"folder\" is a folder member";
    EXPECT_EQ((*p)->kind(), repo_index::ProjectKind::folder);

    // Here the order is by bytes, so capitals sort before small letters and /src/alpha comes last.
    // The filter matches the stored origin text exactly, which leaves out /w with its 'Folder'.
    EXPECT_EQ(repo_index::member_paths(db, 1, "folder"),
              (std::vector<std::string>{"/src/Beta", "/src/Zed", "/src/alpha"}));
    // Without an origin the paths of both kinds are merged into one byte-ordered list, and
    // positions play no part.
    EXPECT_EQ(repo_index::member_paths(db, 1, std::nullopt),
              (std::vector<std::string>{"/src/Beta", "/src/Zed", "/src/alpha", "/w", "/x", "/y"}));
}

TEST(IndexProjects, StaleLastRepositoryIsCleared) {
    auto db = fresh();
    exec(db,
         "INSERT INTO projects (name, created_at, updated_at, last_repository) VALUES "
         "('stale', 1, 1, '/gone'), ('current', 1, 1, '/here'), ('none', 1, 1, NULL)");
    // /gone is a member of project 3 but not of project 1, so project 1's last_repository is still
    // stale. Membership counts per project, not across the whole table.
    exec(db, "INSERT INTO project_members (project_id, position, path) VALUES (2, 0, '/here'), (3, 0, '/gone')");
    // The result is the number of rows changed. The project whose value was already NULL is not
    // counted.
    EXPECT_EQ(repo_index::clear_stale_last_repository(db), 1);
    EXPECT_EQ(query(db, "SELECT name, last_repository FROM projects ORDER BY id"),
              (std::vector<Row>{{"stale", "null"}, {"current", "/here"}, {"none", "null"}}));
}

TEST(IndexProjects, AllProjectsByNameThenIdWithTheirMembers) {
    auto db = fresh();
    // The names 'a' and 'A' are equal once ASCII case is folded, so the id puts 1 before 2. A
    // plain byte order would put 'A' first.
    exec(db,
         "INSERT INTO projects (id, name, created_at, updated_at, folder) VALUES "
         "(3, 'b', 1, 1, NULL), (2, 'A', 1, 1, '/A'), (1, 'a', 1, 1, NULL)");
    exec(db,
         "INSERT INTO project_members (project_id, position, path, origin) VALUES "
         "(1, 1, '/two', 'hand'), (1, 0, '/one', 'hand'), (3, 0, '/b', 'folder')");
    // The orphan member belongs to no project and must neither appear in the list nor make the
    // read fail.
    exec(db, "PRAGMA foreign_keys = OFF");
    exec(db, "INSERT INTO project_members (project_id, position, path) VALUES (9, 0, '/orphan')");
    exec(db, "PRAGMA foreign_keys = ON");

    auto all = repo_index::projects(db);
    ASSERT_TRUE(all) << error_text(all.error());
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].id, 1);
    EXPECT_EQ((*all)[1].id, 2);
    EXPECT_EQ((*all)[2].id, 3);
    EXPECT_EQ(member_paths_of((*all)[0]), (std::vector<std::string>{"/one", "/two"}));
    // A project without members is still listed, with an empty vector, and its folder column alone
    // makes it a folder project.
    EXPECT_TRUE((*all)[1].members.empty());
    EXPECT_EQ((*all)[1].kind(), repo_index::ProjectKind::folder);
    EXPECT_EQ((*all)[2].kind(), repo_index::ProjectKind::list) << "folder members do not make a folder project";
}

TEST(IndexProjects, UnreadableRowsFailTheWholeList) {
    // In turn: a blob where text is expected, text where a time is expected, a fraction where a
    // flag is expected, and a lone UTF-8 lead byte in a name. The reader rejects such values
    // instead of converting them.
    const char* breakages[] = {
        "UPDATE project_members SET origin = X'00'",
        "UPDATE projects SET created_at = 'yesterday'",
        "UPDATE projects SET pinned = 0.5",
        "UPDATE projects SET name = CAST(X'C3' AS TEXT)",
    };
    for (const char* breakage : breakages) {
        SCOPED_TRACE(breakage);
        auto db = fresh();
        exec(db, "INSERT INTO projects (name, created_at, updated_at) VALUES ('p', 1, 1)");
        exec(db, "INSERT INTO project_members (project_id, position, path) VALUES (1, 0, '/r')");
        exec(db, breakage);
        auto all = repo_index::projects(db);
        ASSERT_FALSE(all);
        EXPECT_TRUE(is_database_kind(all.error()));
        // Reading the single project fails as well, which is different from the successful empty
        // result for an unknown id.
        EXPECT_FALSE(repo_index::project(db, 1));
    }
    auto empty = fresh();
    exec(empty, "PRAGMA foreign_keys = OFF");
    exec(empty, "INSERT INTO project_members (project_id, position, path) VALUES (4, 0, '/orphan')");
    auto none = repo_index::projects(empty);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}
