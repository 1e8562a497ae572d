// A folder project's members brought in line with a scan: which rows are
// marked, which memberships go, which repositories are forgotten.
#include "repo_index/folder_members.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

using namespace index_test;

namespace {

using Paths = std::vector<std::string>;

// Folder project 1 on /src with folder members a, b, c (c also held by list
// project 2, which names c as its last repository); a hand member h of
// project 1; project 3 names /src/b as its last repository without holding it.
repo_index::Database seeded() {
    auto db = fresh();
    exec(db,
         "INSERT INTO projects (name, folder, last_repository, created_at, updated_at) VALUES "
         "('src', '/src', '/src/a', 1, 1), ('list', NULL, '/src/c', 1, 1), ('other', NULL, '/src/b', 1, 1)");
    exec(db,
         "INSERT INTO repos (path, name, kind, missing, refreshed_at) VALUES "
         "('/src/a', 'a', 'main', 1, 5), ('/src/b', 'b', 'main', 0, 5), ('/src/c', 'c', 'main', 0, 5), "
         "('/src/h', 'h', 'main', 0, 5)");
    exec(db,
         "INSERT INTO project_members (project_id, position, path, origin) VALUES "
         "(1, 0, '/src/a', 'folder'), (1, 0, '/src/b', 'folder'), (1, 0, '/src/c', 'folder'), "
         "(1, 0, '/src/h', 'hand'), (2, 0, '/src/c', 'hand')");
    exec(db,
         "INSERT INTO annotations (repo, target, path, kind, value, updated_at) VALUES "
         "('/src/b', 'HEAD', 'f', 'mark', 'ok', 1)");
    return db;
}

std::vector<Row> repos(repo_index::Database& db) {
    return query(db, "SELECT path, missing, refreshed_at FROM repos ORDER BY path");
}
std::vector<Row> members(repo_index::Database& db) {
    return query(db, "SELECT project_id, path, origin FROM project_members ORDER BY project_id, path");
}

}  // namespace

TEST(IndexFolderMembers, VanishedMembersLeaveTheProjectAndUnheldRowsGo) {
    auto db = seeded();
    // a is still on disk, b and c are gone; /src/x and /src/h are no folder members and are not touched.
    auto missing = repo_index::reconcile_folder_members(db, "/src", {"/src/a", "/src/x"},
                                                        {"/src/c", "/src/b", "/src/h"}, 77);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::optional<Paths>(Paths{"/src/b", "/src/c"}));
    EXPECT_EQ(repos(db), (std::vector<Row>{{"/src/a", "0", "5"}, {"/src/c", "1", "77"}, {"/src/h", "0", "5"}}))
        << "b is forgotten; c stays, held by the list project";
    EXPECT_EQ(members(db),
              (std::vector<Row>{{"1", "/src/a", "folder"}, {"1", "/src/h", "hand"}, {"2", "/src/c", "hand"}}));
    EXPECT_EQ(query(db, "SELECT repo FROM annotations"), (std::vector<Row>{{"/src/b"}})) << "annotations are kept";
    EXPECT_EQ(query(db, "SELECT id, last_repository FROM projects ORDER BY id"),
              (std::vector<Row>{{"1", "/src/a"}, {"2", "/src/c"}, {"3", "null"}}));
}

TEST(IndexFolderMembers, WhenEveryMemberVanishedTheMembershipsStay) {
    auto db = seeded();
    auto missing = repo_index::reconcile_folder_members(db, "/src", {}, {"/src/a", "/src/b", "/src/c", "/src/c"}, 88);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::optional<Paths>(Paths{"/src/a", "/src/b", "/src/c"}));
    EXPECT_EQ(
        repos(db),
        (std::vector<Row>{{"/src/a", "1", "88"}, {"/src/b", "1", "88"}, {"/src/c", "1", "88"}, {"/src/h", "0", "5"}}));
    EXPECT_EQ(members(db).size(), 5u);
}

TEST(IndexFolderMembers, AFolderWithoutProjectChangesNothing) {
    auto db = seeded();
    auto before = std::make_pair(repos(db), members(db));
    auto missing = repo_index::reconcile_folder_members(db, "/elsewhere", {"/src/a"}, {"/src/b"}, 99);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);
    EXPECT_EQ(std::make_pair(repos(db), members(db)), before);
}

TEST(IndexFolderMembers, AFailingStepLeavesNothingOfTheStepBehind) {
    auto db = seeded();
    exec(db, "CREATE TRIGGER refuse BEFORE DELETE ON project_members BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto before = std::make_pair(repos(db), members(db));
    auto missing = repo_index::reconcile_folder_members(db, "/src", {"/src/a"}, {"/src/b"}, 99);
    ASSERT_FALSE(missing);
    EXPECT_EQ(error_text(missing.error()), "refused");
    EXPECT_EQ(std::make_pair(repos(db), members(db)), before) << "a (marked present first) is rolled back too";
}
