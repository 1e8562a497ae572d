// The repository list and project commands through the dispatcher: JSON in,
// JSON out, on the in-memory database that an empty slot gets.
#include "app/database_access.hpp"
#include "tests/app/database_rows.hpp"
#include "tests/app/dispatch_harness.hpp"
#include "repo_index/statement.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>

using app_test::Backend;
using app_test::column;
using app_test::exec;
using app_test::Json;
using app_test::ok;

namespace {

// Counterpart of ok(): the call must fail, and the error value is returned for the caller to
// compare. A call that succeeds is reported, but the test goes on with the answer it got.
Json error(Backend& b, const std::string& name, Json args = Json::object()) {
    auto answer = b.call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << name << ": " << answer.value.dump();
    return answer.value;
}

}  // namespace

TEST(DatabaseCommands, ListRepositoriesAnswersTheRowsInOrder) {
    Backend b;
    EXPECT_EQ(ok(b, "list_repositories"), Json::array()) << "an empty slot gets an empty in-memory database";

    // The rows go in as beta, Beta, alpha, the reverse of the expected answer. Byte order would
    // put Beta before alpha, so the expected order ignores case in names. The odd spellings
    // 'Worktree' and 'MERGE' are there on purpose: only the exact lower-case texts are recognised.
    exec(b,
         "INSERT INTO repos (path, name, kind, parent_path, pinned, last_opened_at, refreshed_at, missing, "
         "current_branch, ahead, behind, upstream, upstream_remote, upstream_branch, operation, dirty) VALUES "
         "('/w/b2', 'beta', 'worktree', '/w/b1', 1, 0, 5, 1, 'dev', 1, 2, 'o/dev', 'o', 'dev', 'merge', 0),"
         "('/w/b1', 'Beta', 'main', NULL, 0, NULL, NULL, 0, NULL, NULL, NULL, NULL, NULL, NULL, 'MERGE', NULL),"
         "('/w/a', 'alpha', 'Worktree', NULL, 0, NULL, NULL, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    // What a row with NULL summary columns must give: unknown values stay null instead of turning
    // into 0 or an empty string, while detached is a plain false.
    const std::string empty_summary =
        R"("summary":{"currentBranch":null,"detached":false,"upstream":null,"ahead":null,"behind":null,)"
        R"("operation":null,"fetchedAt":null,"lastCommitAt":null,"lastCommitSubject":null,"dirty":null})";
    // The dumps are compared as text, so the order of the keys counts as well as the values.
    // 'Worktree' falls back to kind main and 'MERGE' to a null operation. In the last row, 0 in
    // last_opened_at stays 0 and 0 in dirty becomes false, both distinct from null.
    EXPECT_EQ(ok(b, "list_repositories").dump(),
              R"([{"path":"/w/a","name":"alpha","kind":"main","parentPath":null,"scanRoot":null,)" + empty_summary +
                  R"(,"pinned":false,"lastOpenedAt":null,"refreshedAt":null,"missing":false},)"
                  R"({"path":"/w/b1","name":"Beta","kind":"main","parentPath":null,"scanRoot":null,)" +
                  empty_summary +
                  R"(,"pinned":false,"lastOpenedAt":null,"refreshedAt":null,"missing":false},)"
                  R"({"path":"/w/b2","name":"beta","kind":"worktree","parentPath":"/w/b1","scanRoot":null,)"
                  R"("summary":{"currentBranch":"dev","detached":false,)"
                  R"("upstream":{"name":"o/dev","remote":"o","branch":"dev","pushRemote":"o"},"ahead":1,"behind":2,)"
                  R"("operation":"merge","fetchedAt":null,"lastCommitAt":null,"lastCommitSubject":null,"dirty":false},)"
                  R"("pinned":true,"lastOpenedAt":0,"refreshedAt":5,"missing":true}])");
}

TEST(DatabaseCommands, UnreadableRowFailsTheList) {
    Backend b;
    // A negative ahead cannot be read as a count. The command then fails as a whole; it does not
    // skip the row or answer with the readable ones.
    exec(b, "INSERT INTO repos (path, name, kind, ahead) VALUES ('/r', 'r', 'main', -1)");
    Json e = error(b, "list_repositories");
    EXPECT_EQ(e["code"], "index.database");
    EXPECT_TRUE(e["message"].get<std::string>().starts_with("index database error: ")) << e.dump();
    EXPECT_FALSE(e.contains("detail"));
}

TEST(DatabaseCommands, RecordRepositoryOpenStampsTheRebuiltPath) {
    Backend b;
    // missing starts at 1, so the change to 0 shows that the row was found, although the command
    // is given the path with a doubled and a trailing slash.
    exec(b, "INSERT INTO repos (path, name, kind, missing) VALUES ('/work/repo', 'repo', 'main', 1)");
    EXPECT_EQ(ok(b, "record_repository_open", {{"path", "/work//repo/"}}), nullptr);
    EXPECT_EQ(column(b, "SELECT missing FROM repos"), (std::vector<std::string>{"0"}));
    EXPECT_NE(column(b, "SELECT last_opened_at FROM repos"), (std::vector<std::string>{"null"}));

    // A path without a row is still a success, and the count of 1 shows that no row is added for
    // it.
    EXPECT_EQ(ok(b, "record_repository_open", {{"path", "/elsewhere"}}), nullptr);
    EXPECT_EQ(column(b, "SELECT count(*) FROM repos"), (std::vector<std::string>{"1"}));

    // A wrongly typed argument fails before the command's own checks, so the error is a bare
    // string and not an object with code and message.
    auto refused = b.call("record_repository_open", {{"path", 3}});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.value.is_string()) << "the argument reader's plain text";
}

TEST(DatabaseCommands, ProjectsListsEveryProjectWithItsMembers) {
    Backend b;
    EXPECT_EQ(ok(b, "projects"), Json::array());
    // The names 'a' and 'A' are equal when case is ignored. Byte order would put 'A' first, yet id
    // 1 is expected before id 2, so the id settles the tie.
    exec(b,
         "INSERT INTO projects (id, name, created_at, updated_at, folder, pinned, opened_at, last_repository) "
         "VALUES (3, 'b', 1, 2, NULL, 0, NULL, NULL), (2, 'A', 3, 4, '/src', 1, 0, '/src/z'),"
         " (1, 'a', 5, 6, NULL, 0, 7, NULL)");
    // The three members share position 0, which leaves the path to decide their order. The origin
    // 'Folder' does not match 'folder' exactly and is read as hand.
    exec(b,
         "INSERT INTO project_members (project_id, position, path, origin) VALUES "
         "(2, 0, '/src/z', 'folder'), (2, 0, '/x', 'Folder'), (2, 0, '/src/B', 'folder')");
    // The kind is not among the inserted columns: it follows from folder, which gives "list" when
    // NULL and "folder" when set. openedAt 0 is kept apart from null here too.
    EXPECT_EQ(ok(b, "projects").dump(),
              R"([{"id":1,"name":"a","kind":"list","folder":null,"members":[],"pinned":false,"openedAt":7,)"
              R"("lastRepository":null,"createdAt":5,"updatedAt":6},)"
              R"({"id":2,"name":"A","kind":"folder","folder":"/src","members":[{"path":"/src/B","origin":"folder"},)"
              R"({"path":"/src/z","origin":"folder"},{"path":"/x","origin":"hand"}],"pinned":true,"openedAt":0,)"
              R"("lastRepository":"/src/z","createdAt":3,"updatedAt":4},)"
              R"({"id":3,"name":"b","kind":"list","folder":null,"members":[],"pinned":false,"openedAt":null,)"
              R"("lastRepository":null,"createdAt":1,"updatedAt":2}])");

    // An unknown origin text is tolerated, but a blob in its place is not: one unreadable value
    // fails the whole command.
    exec(b, "UPDATE project_members SET origin = X'00'");
    EXPECT_EQ(error(b, "projects")["code"], "index.database");
}

TEST(DatabaseCommands, ProjectCreateChecksNameAndPathsFirst) {
    Backend b;
    struct Case {
        const char* what;
        Json args;
        Json error;
    };
    // The name is measured in characters after trimming: 100 x's and one two-byte é make 101
    // characters in 102 bytes. The 501 paths are all relative as well, so that case shows the
    // number being checked before the form of each path. In the C1 case the literal is split
    // because \x85b would be read as one longer hex escape.
    const std::vector<Case> cases = {
        {"blank name", {{"name", " \t "}, {"paths", Json::array()}}, app_test::invalid_argument("name", "empty")},
        {"101 characters",
         {{"name", std::string(100, 'x') + "\xC3\xA9"}, {"paths", Json::array()}},
         app_test::invalid_argument("name", "longer than 100 characters")},
        {"tab inside",
         {{"name", "a\tb"}, {"paths", Json::array()}},
         app_test::invalid_argument("name", "a control character")},
        {"C1 control",
         {{"name",
           "a\xC2\x85"
           "b"},
          {"paths", Json::array()}},
         app_test::invalid_argument("name", "a control character")},
        {"501 paths",
         {{"name", "n"}, {"paths", std::vector<std::string>(501, "relative")}},
         app_test::invalid_argument("paths", "more than 500 members")},
        {"relative path",
         {{"name", "n"}, {"paths", {"/a", "b"}}},
         app_test::invalid_argument("paths", "not an absolute path")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error(b, "project_create", c.args), c.error);
    }
    // None of the refused calls left a project behind, including the one whose first path was
    // valid.
    EXPECT_EQ(column(b, "SELECT count(*) FROM projects"), (std::vector<std::string>{"0"}));
}

TEST(DatabaseCommands, ProjectCreateStoresAListProject) {
    Backend b;
    // Cleaning comes before removing duplicates: "/a/" and "/a" become one member, "//b" becomes
    // "/b", and "/A" stays separate because paths are compared with case. The members keep the
    // order in which they first appeared.
    Json p = ok(b, "project_create", {{"name", "\t Work \n"}, {"paths", {"/a/", "/a", "//b", "/A"}}});
    EXPECT_EQ(p["name"], "Work");
    EXPECT_EQ(p["kind"], "list");
    EXPECT_EQ(p["members"], Json::parse(R"([{"path":"/a","origin":"hand"},{"path":"/b","origin":"hand"},)"
                                        R"({"path":"/A","origin":"hand"}])"));
    EXPECT_EQ(p["createdAt"], p["updatedAt"]);
    EXPECT_EQ(p["lastRepository"], nullptr);

    // 98 x's and two é's are exactly 100 characters, the longest name allowed, though they take
    // 102 bytes; a limit counted in bytes would refuse it. An empty path list is valid and gives a
    // project without members.
    Json again = ok(b, "project_create",
                    {{"name", std::string(98, 'x') + "\xC3\xA9\xC3\xA9"}, {"paths", Json::array()}});
    EXPECT_NE(again["id"], p["id"]);
    EXPECT_EQ(again["members"], Json::array());
}

TEST(DatabaseCommands, ProjectCreateFolderFindsOrMakesTheFolderProject) {
    Backend b;
    fixtures::TempDir dir;
    // The temporary directory may itself be reached through a symlink, so its canonical form is
    // taken first; otherwise the expected paths below could differ from the stored one.
    const auto root = std::filesystem::canonical(dir.path());
    std::filesystem::create_directory(root / "src");
    std::filesystem::create_directory_symlink(root / "src", root / "link");
    std::ofstream(root / "file") << "x";

    // The name comes from the resolved folder, so it is "src" and not "link", and the trailing
    // slash does not matter.
    Json made = ok(b, "project_create_folder", {{"folder", (root / "link").string() + "/"}});
    EXPECT_EQ(made["name"], "src");
    EXPECT_EQ(made["kind"], "folder");
    EXPECT_EQ(made["folder"], (root / "src").string()) << "stored in canonical form";
    EXPECT_EQ(made["members"], Json::array());

    // Comparing whole objects shows that the existing project is answered unchanged, with the same
    // id and timestamps. The link's text differs from the stored folder, so it matches only once
    // it has been resolved.
    EXPECT_EQ(ok(b, "project_create_folder", {{"folder", (root / "src").string()}}), made);
    EXPECT_EQ(ok(b, "project_create_folder", {{"folder", (root / "link").string()}}), made);
    // With the folder gone from disk it can no longer be resolved, so the next call can succeed
    // only by finding the stored text first.
    std::filesystem::remove(root / "link");
    std::filesystem::remove(root / "src");
    EXPECT_EQ(ok(b, "project_create_folder", {{"folder", (root / "src").string()}}), made)
        << "an exact folder text is answered without looking at the disk";

    Json not_folder = error(b, "project_create_folder", {{"folder", (root / "file").string()}});
    // Both disk failures share code and message; only detail tells them apart, so the expected
    // object is reused with a new detail. A relative path is refused earlier, as an invalid
    // argument.
    Json expected = app_test::error_json("index.folder", "The folder is not on disk");
    expected["detail"] = (root / "file").string() + ": not a folder";
    EXPECT_EQ(not_folder, expected);
    expected["detail"] = (root / "gone").string() + ": No such file or directory";
    EXPECT_EQ(error(b, "project_create_folder", {{"folder", (root / "gone").string()}}), expected);
    EXPECT_EQ(error(b, "project_create_folder", {{"folder", "rel"}}),
              app_test::invalid_argument("folder", "not an absolute path"));
    // Four successful calls and three failed ones leave a single project.
    EXPECT_EQ(column(b, "SELECT count(*) FROM projects"), (std::vector<std::string>{"1"}));
}

TEST(DatabaseCommands, ProjectRecordOpen) {
    Backend b;
    exec(b, "INSERT INTO projects (id, name, created_at, updated_at, last_repository) VALUES (1, 'p', 1, 1, '/a')");
    exec(b, "INSERT INTO project_members (project_id, position, path) VALUES (1, 0, '/a'), (1, 1, '/b')");
    // Both repositories start with missing set to 1, which makes the flag a marker: it drops to 0
    // only for a repository whose opening was recorded.
    exec(b, "INSERT INTO repos (path, name, kind, missing) VALUES ('/b', 'b', 'main', 1), ('/c', 'c', 'main', 1)");

    // An unknown id answers false rather than an error, and nothing is stamped for the project
    // that does exist.
    EXPECT_EQ(ok(b, "project_record_open", {{"id", 9}, {"repository", "/b"}}), false);
    EXPECT_EQ(column(b, "SELECT opened_at FROM projects"), (std::vector<std::string>{"null"}));

    // A null repository stamps the project's opening and leaves the last repository as it was.
    EXPECT_EQ(ok(b, "project_record_open", {{"id", 1}, {"repository", nullptr}}), true);
    EXPECT_NE(column(b, "SELECT opened_at FROM projects"), (std::vector<std::string>{"null"}));
    EXPECT_EQ(column(b, "SELECT last_repository FROM projects"), (std::vector<std::string>{"/a"}));

    // The project is found, so the answer is true, but a path outside its members changes neither
    // last_repository nor the repository's own row, even though '/c' has one.
    EXPECT_EQ(ok(b, "project_record_open", {{"id", 1}, {"repository", "/c"}}), true);
    EXPECT_EQ(column(b, "SELECT last_repository FROM projects"), (std::vector<std::string>{"/a"})) << "not a member";
    EXPECT_EQ(column(b, "SELECT missing FROM repos ORDER BY path"), (std::vector<std::string>{"1", "1"}));

    // The path is cleaned to "/b" before the membership test. For a member both tables change: the
    // project remembers it, and its repository row is stamped and no longer missing.
    EXPECT_EQ(ok(b, "project_record_open", {{"id", 1}, {"repository", "//b/"}}), true);
    EXPECT_EQ(column(b, "SELECT last_repository FROM projects"), (std::vector<std::string>{"/b"}));
    EXPECT_EQ(column(b, "SELECT missing FROM repos ORDER BY path"), (std::vector<std::string>{"0", "1"}));
    EXPECT_NE(column(b, "SELECT last_opened_at FROM repos WHERE path = '/b'"), (std::vector<std::string>{"null"}));

    EXPECT_EQ(error(b, "project_record_open", {{"id", 1}, {"repository", "b"}}),
              app_test::invalid_argument("repository", "not an absolute path"));
}

TEST(DatabaseCommands, ProjectPinAndRename) {
    Backend b;
    exec(b, "INSERT INTO projects (id, name, created_at, updated_at, folder) VALUES (1, 'old', 1, 1, '/src')");
    EXPECT_EQ(ok(b, "project_set_pinned", {{"id", 2}, {"pinned", true}}), false);
    EXPECT_EQ(ok(b, "project_set_pinned", {{"id", 1}, {"pinned", true}}), true);
    // SQLite counts the rows an UPDATE matches, even when the value stays the same, so repeating
    // the pin still answers true; false is kept for an id without a row.
    EXPECT_EQ(ok(b, "project_set_pinned", {{"id", 1}, {"pinned", true}}), true) << "the row matched";
    // updated_at is still 1: pinning does not count as a change to the project, whereas the rename
    // below moves it.
    EXPECT_EQ(column(b, "SELECT pinned || ',' || updated_at FROM projects"), (std::vector<std::string>{"1,1"}));

    EXPECT_EQ(error(b, "project_rename", {{"id", -4}, {"name", "x"}}),
              app_test::invalid_argument("id", "ids start at 1"));
    Json renamed = ok(b, "project_rename", {{"id", 1}, {"name", "  New name "}});
    EXPECT_EQ(renamed["name"], "New name");
    EXPECT_EQ(renamed["folder"], "/src");
    EXPECT_NE(renamed["updatedAt"], 1);
    EXPECT_EQ(error(b, "project_rename", {{"id", 1}, {"name", ""}}), app_test::invalid_argument("name", "empty"));
    // 1.5 is turned away while the arguments are read, which gives plain text; -4 is a valid
    // integer and reaches the check that answers with an error object.
    EXPECT_FALSE(b.call("project_rename", {{"id", 1.5}, {"name", "x"}}).value.is_object()) << "no integer id";
}

TEST(DatabaseCommands, ProjectSetMembersReplacesHandMembersAndForgets) {
    Backend b;
    exec(b,
         "INSERT INTO projects (id, name, created_at, updated_at, folder, last_repository) VALUES "
         "(1, 'src', 1, 1, '/src', '/old'), (2, 'other', 1, 1, NULL, '/shared')");
    // Each hand member of project 1 covers one case: '/old' is held by it alone, '/shared' is also
    // held by project 2, and '/norow' has no repository row. '/src/f' comes from the folder and
    // must survive the replacement.
    exec(b,
         "INSERT INTO project_members (project_id, position, path, origin) VALUES "
         "(1, 0, '/src/f', 'folder'), (1, 0, '/old', 'hand'), (1, 1, '/shared', 'hand'), (1, 2, '/norow', 'hand'),"
         "(2, 0, '/shared', 'hand')");
    exec(b, "INSERT INTO repos (path, name, kind) VALUES ('/old', 'old', 'main'), ('/shared', 's', 'main')");
    exec(b,
         "INSERT INTO annotations (repo, target, path, kind, value, updated_at) VALUES "
         "('/old', 't', 'f', 'note', 'x', 1), ('/norow', 't', 'f', 'note', 'x', 1)");

    EXPECT_EQ(ok(b, "project_set_members", {{"id", 5}, {"paths", Json::array()}}), nullptr);
    // "/new/" and "/new" collapse into one hand member, and "/src/f" is not added by hand because
    // the folder already supplies it.
    Json update = ok(b, "project_set_members", {{"id", 1}, {"paths", {"/new/", "/src/f", "/new", "/z"}}});
    // Only '/old' is forgotten: '/shared' still belongs to project 2, and '/norow' had no
    // repository row to remove.
    EXPECT_EQ(update["removed"], Json::parse(R"(["/old"])"));
    EXPECT_EQ(update["project"]["members"],
              Json::parse(R"([{"path":"/src/f","origin":"folder"},{"path":"/new","origin":"hand"},)"
                          R"({"path":"/z","origin":"hand"}])"));
    // The last repository was '/old', which is no longer a member, so it is cleared.
    EXPECT_EQ(update["project"]["lastRepository"], nullptr);
    EXPECT_EQ(column(b, "SELECT path FROM repos"), (std::vector<std::string>{"/shared"}));
    // The annotations of a forgotten repository go with it, while those of '/norow' stay because
    // it was not forgotten.
    EXPECT_EQ(column(b, "SELECT repo FROM annotations"), (std::vector<std::string>{"/norow"}));
    // Positions count only the hand members that are stored: '/new' gets 0 and '/z' gets 1, with
    // no gaps for the duplicate or the folder member.
    EXPECT_EQ(column(b, "SELECT position FROM project_members WHERE path = '/z'"), (std::vector<std::string>{"1"}));
    // The limit applies to the list as sent: 501 copies of one path are refused although they
    // would collapse into one member.
    EXPECT_EQ(error(b, "project_set_members", {{"id", 1}, {"paths", std::vector<std::string>(501, "/a")}}),
              app_test::invalid_argument("paths", "more than 500 members"));
}

TEST(DatabaseCommands, ProjectDeleteForgetsUnheldMembers) {
    Backend b;
    exec(b,
         "INSERT INTO projects (id, name, created_at, updated_at, folder) VALUES (1, 'src', 1, 1, '/src'),"
         " (2, 'other', 1, 1, NULL)");
    exec(b,
         "INSERT INTO project_members (project_id, position, path, origin) VALUES "
         "(1, 0, '/src/b', 'folder'), (1, 0, '/src/B', 'folder'), (1, 1, '/shared', 'hand'),"
         " (2, 0, '/shared', 'hand')");
    exec(b,
         "INSERT INTO repos (path, name, kind) VALUES ('/src/b', 'b', 'main'), ('/src/B', 'B', 'main'),"
         " ('/shared', 's', 'main')");
    EXPECT_EQ(ok(b, "project_delete", {{"id", 3}}), nullptr);
    // The answer lists the repositories that no other project holds. '/src/B' comes before
    // '/src/b' although it was inserted second, since 'B' sorts before 'b' in byte order;
    // '/shared' is kept for project 2.
    EXPECT_EQ(ok(b, "project_delete", {{"id", 1}}), Json::parse(R"(["/src/B","/src/b"])"));
    EXPECT_EQ(column(b, "SELECT path FROM repos"), (std::vector<std::string>{"/shared"}));
    EXPECT_EQ(column(b, "SELECT id FROM projects"), (std::vector<std::string>{"2"}));
    // A deleted project is treated like an id that was never there: the answer is null, not an
    // empty list.
    EXPECT_EQ(ok(b, "project_delete", {{"id", 1}}), nullptr);
}

// Ids start at 1: 0 and negative ids are refused before the database is
// touched, even when a row was given such an id by other means.
TEST(DatabaseCommands, ProjectIdsBelowOneAreRefused) {
    Backend b;
    // Rows with these ids really exist, so a command that skipped the check would find and change
    // them instead of reporting an unknown id.
    exec(b, "INSERT INTO projects (id, name, created_at, updated_at) VALUES (0, 'zero', 1, 1), (-1, 'minus', 1, 1)");
    exec(b, "INSERT INTO project_members (project_id, position, path) VALUES (0, 0, '/z'), (-1, 0, '/m')");
    // The other arguments are valid for each command, which leaves the id as the only reason to
    // refuse. Two ids and five commands make ten calls.
    const std::pair<std::string, Json> commands[] = {
        {"project_set_pinned", {{"pinned", true}}},
        {"project_rename", {{"name", "x"}}},
        {"project_set_members", {{"paths", Json::array()}}},
        {"project_record_open", {{"repository", nullptr}}},
        {"project_delete", Json::object()},
    };
    for (std::int64_t id : {0, -1}) {
        for (const auto& [name, rest] : commands) {
            Json args = rest;
            args["id"] = id;
            EXPECT_EQ(error(b, name, args), app_test::invalid_argument("id", "ids start at 1")) << name << " " << id;
        }
    }
    EXPECT_EQ(column(b, "SELECT id || ',' || name || ',' || pinned || ',' || updated_at FROM projects ORDER BY id"),
              (std::vector<std::string>{"-1,minus,0,1", "0,zero,0,1"}));
    EXPECT_EQ(column(b, "SELECT count(*) FROM project_members"), std::vector<std::string>{"2"});
}
