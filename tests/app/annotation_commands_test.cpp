// The annotation commands through the dispatcher, on the index database.
#include "app/commands/groups.hpp"
#include "repo_index/database.hpp"
#include "tests/app/database_rows.hpp"
#include "tests/app/dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

using app_test::Backend;
using app_test::Json;

namespace {

// Wraps the three annotation commands. `list` and `remove` expect success themselves and return
// the bare value, while `set` returns the whole answer so that a test can also check a refusal.
struct AnnotationBackend : Backend {
    AnnotationBackend() : Backend(false) { app::commands::register_review(*dispatcher); }
    // With the database file at `file`, as start-up opens it.
    explicit AnnotationBackend(const std::filesystem::path& file) : AnnotationBackend() {
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed open
        // is recorded with EXPECT_TRUE and the check below keeps the empty result from being
        // dereferenced.
        auto db = repo_index::open_file(file);
        EXPECT_TRUE(db);
        if (db) state->database = std::move(*db);
    }
    Json list(const std::string& repo, const std::string& target) {
        auto answer = call("list_annotations", {{"repo", repo}, {"target", target}});
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        // updatedAt varies: checked on its own.
        for (auto& row : answer.value) row.erase("updatedAt");
        return answer.value;
    }
    // The annotation is passed on as given, with no fields filled in, so tests can leave out the
    // hunk or the value.
    app_test::RecordingResponder::Answer set(const std::string& repo, const std::string& target, Json annotation) {
        return call("set_annotation", {{"repo", repo}, {"target", target}, {"annotation", std::move(annotation)}});
    }
    // Gives the command's own answer: true when a row was deleted, false when none matched.
    Json remove(const std::string& repo, const std::string& target, Json annotation) {
        auto answer = call("delete_annotation",
                           {{"repo", repo}, {"target", target}, {"annotation", std::move(annotation)}});
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        return answer.value;
    }
};

// A row as `list` returns it, that is, without updatedAt.
Json row(std::string path, std::string hunk, std::string kind, std::string value) {
    Json r = Json::object();
    r["path"] = std::move(path);
    r["hunk"] = std::move(hunk);
    r["kind"] = std::move(kind);
    r["value"] = std::move(value);
    return r;
}

// Arguments for a note; an empty hunk means that it belongs to the whole file.
Json note(std::string path, std::string value, std::string hunk = "") {
    return {{"path", std::move(path)}, {"hunk", std::move(hunk)}, {"kind", "note"}, {"value", std::move(value)}};
}

TEST(Annotations, SetListInOrderAndDelete) {
    AnnotationBackend b;
    const std::string repo = "/w/repo";
    // The value sent with a reviewed mark is not kept: "abc" is listed as "1" below, just like the
    // mark on h1 that is sent without a value.
    EXPECT_TRUE(b.set(repo, "worktree", {{"path", "a.txt"}, {"kind", "reviewed"}, {"value", "abc"}}).ok);
    // The spaces around the note must come back unchanged.
    EXPECT_TRUE(b.set(repo, "worktree", note("a.txt", " x ")).ok);
    EXPECT_TRUE(b.set(repo, "worktree", {{"path", "a.txt"}, {"hunk", "h1"}, {"kind", "reviewed"}}).ok);
    EXPECT_TRUE(b.set(repo, "worktree", note("B.txt", "first")).ok);
    // Same repository, target, path, hunk and kind as the line before, so it replaces that note
    // instead of adding a row.
    EXPECT_TRUE(b.set(repo, "worktree", note("B.txt", "second")).ok);
    // Under another target, so it must be missing from the worktree list below.
    EXPECT_TRUE(b.set(repo, "HEAD..worktree", note("a.txt", "elsewhere")).ok);
    // Byte order: "B" before "a"; within a path the whole file ("") first, a note before a mark.
    EXPECT_EQ(b.list(repo, "worktree"),
              Json::array({row("B.txt", "", "note", "second"), row("a.txt", "", "note", " x "),
                           row("a.txt", "", "reviewed", "1"), row("a.txt", "h1", "reviewed", "1")}));
    // Spellings of one path share rows; another letter case is another repository.
    EXPECT_EQ(b.list("/w//repo/", "worktree").size(), 4u);
    EXPECT_EQ(b.list("/w/./repo", "worktree").size(), 4u);
    EXPECT_EQ(b.list("/W/repo", "worktree"), Json::array());
    // Listing with an empty target is answered with an empty list, although `set` refuses such a
    // target.
    EXPECT_EQ(b.list(repo, ""), Json::array());

    // Calls the command directly because the `list` helper strips updatedAt.
    auto stamped = b.call("list_annotations", {{"repo", repo}, {"target", "worktree"}}).value;
    // A present-day time has ten digits in seconds, such as 1700000000, and thirteen in
    // milliseconds.
    EXPECT_EQ(std::to_string(stamped[0]["updatedAt"].get<std::int64_t>()).size(), 10u) << "seconds, not milliseconds";

    // The value sent with a delete plays no part.
    EXPECT_EQ(b.remove("/w/repo/", "worktree", {{"path", "a.txt"}, {"kind", "note"}, {"value", "other"}}), true);
    // The same note again: the delete above took it, so now nothing matches. The next two miss
    // because of the hunk and the target, and they too answer false rather than fail.
    EXPECT_EQ(b.remove(repo, "worktree", {{"path", "a.txt"}, {"kind", "note"}}), false);
    EXPECT_EQ(b.remove(repo, "worktree", {{"path", "a.txt"}, {"hunk", "h2"}, {"kind", "reviewed"}}), false);
    EXPECT_EQ(b.remove(repo, "", {{"path", "a.txt"}, {"kind", "reviewed"}}), false);
    // The reviewed mark on the whole of a.txt outlives the note on the same path and hunk, since
    // the kind is part of what identifies a row.
    EXPECT_EQ(b.list(repo, "worktree"),
              Json::array({row("B.txt", "", "note", "second"), row("a.txt", "", "reviewed", "1"),
                           row("a.txt", "h1", "reviewed", "1")}));
}

TEST(Annotations, RowsOfAnUnknownKindAreSkipped) {
    AnnotationBackend b;
    EXPECT_TRUE(b.set("/r", "t", note("a.txt", "kept")).ok);
    app_test::exec(b,
                   "INSERT INTO annotations (repo, target, path, hunk, kind, value, updated_at) "
                   "VALUES ('/r', 't', 'a.txt', '', 'todo', 'x', 1)");
    EXPECT_EQ(b.list("/r", "t"), Json::array({row("a.txt", "", "note", "kept")}));
}

// Checks each limit at its edge: the largest accepted size and the first refused one. Paths, hunks
// and targets are measured in bytes, notes and repositories in characters, and the multi-byte
// cases tell the two apart.
TEST(Annotations, ArgumentRefusals) {
    AnnotationBackend b;
    // Four of these make exactly the 4096 bytes that a path may have.
    const std::string kilo(1024, 'p');
    // 1366 of these are 4098 bytes, too long for a path, and 171 are 513, too long for a hunk. But
    // 10000 of them are accepted as a note, although they take 30000 bytes.
    const std::string three_bytes = "\xE2\x82\xAC";  // one character, three bytes
    auto repeat = [](const std::string& s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    // `refused` names the argument that the error must blame and `detail` gives its reason. Both
    // `detail` and `repo` have defaults, so a row spells them out just where they matter. Strings
    // with a NUL are built with an explicit length, because otherwise they would end at the NUL.
    struct Case {
        std::string name;
        std::string target;
        Json annotation;
        std::string refused;  // "" when stored
        std::string detail = {};
        std::string repo = "/r";
    } cases[] = {
        {"empty path and empty target: the path first", "", note("", "x"), "path", "empty"},
        {"path of 4096 bytes", "t", note(repeat(kilo, 4), "x"), ""},
        {"path of 4097 bytes", "t", note(repeat(kilo, 4) + "p", "x"), "path", "longer than 4096 bytes"},
        {"1366 three-byte characters", "t", note(repeat(three_bytes, 1366), "x"), "path", "longer than 4096 bytes"},
        {"hunk of 512 bytes", "t", note("a", "x", std::string(512, 'h')), ""},
        {"hunk of 513 bytes", "t", note("a", "x", std::string(513, 'h')), "hunk", "longer than 512 bytes"},
        {"hunk of 171 three-byte characters", "t", note("a", "x", repeat(three_bytes, 171)), "hunk",
         "longer than 512 bytes"},
        {"empty target", "", note("a", "x"), "target", "empty or longer than 512 bytes"},
        {"target of 512 bytes", std::string(512, 't'), note("a", "x"), ""},
        {"target of 513 bytes", std::string(513, 't'), note("a", "x"), "target", "empty or longer than 512 bytes"},
        {"note of spaces and line breaks", "t", note("a", " \n\t\r\n "), "value", "empty note"},
        {"note of Unicode white space", "t", note("a", "\xE3\x80\x80\xC2\xA0"), "value", "empty note"},
        {"note without a value", "t", {{"path", "a"}, {"kind", "note"}}, "value", "empty note"},
        {"note of 10000 characters", "t", note("a", repeat(three_bytes, 10000)), ""},
        {"note of 10001 characters", "t", note("a", std::string(10001, 'n')), "value", "longer than 10000 characters"},
        {"reviewed with any value", "t", {{"path", "a"}, {"kind", "reviewed"}, {"value", "   "}}, ""},
        {"empty repository", "t", note("a", "x"), "repo", "empty", ""},
        {"repository of 4096 two-byte characters", "t", note("a", "x"), "", "", "/" + repeat("\xC3\xA9", 4095)},
        {"repository of 4097 characters", "t", note("a", "x"), "repo", "longer than 4096 characters",
         "/" + std::string(4096, 'r')},
        {"repository with a NUL", "t", note("a", "x"), "repo", "a path with a NUL", std::string("/r\0x", 4)},
        {"target with a NUL", std::string("t\0x", 3), note("a", "x"), "target", "a control character"},
        {"target with a line feed", "a\nb", note("a", "x"), "target", "a control character"},
    };
    // The cases share one database, so whatever they store adds up for the count at the end.
    for (const auto& c : cases) {
        auto answer = b.set(c.repo, c.target, c.annotation);
        if (c.refused.empty()) {
            EXPECT_TRUE(answer.ok) << c.name << ": " << answer.value.dump();
            // A successful set answers null.
            EXPECT_EQ(answer.value, nullptr) << c.name;
        } else {
            EXPECT_FALSE(answer.ok) << c.name;
            EXPECT_EQ(answer.value, app_test::invalid_argument(c.refused, c.detail)) << c.name;
        }
    }
    // Refusals wrote nothing.
    EXPECT_EQ(app_test::column(b, "SELECT count(*) FROM annotations"), std::vector<std::string>{"6"});
}

// Here the arguments have a missing key, a wrong type or an unknown kind. The answer is a plain
// message naming the argument and the command, not the invalid_argument value of the size and
// content checks.
TEST(Annotations, MalformedArgumentsAreRefusedByTheReader) {
    AnnotationBackend b;
    const std::pair<Json, std::string> cases[] = {
        {{{"target", "t"}, {"annotation", note("a", "x")}},
         "invalid args `repo` for command `set_annotation`: command set_annotation missing required key repo"},
        {{{"repo", "/r"}, {"target", "t"}},
         "invalid args `annotation` for command `set_annotation`: command set_annotation missing required key "
         "annotation"},
        {{{"repo", "/r"}, {"target", "t"}, {"annotation", {{"kind", "note"}}}},
         "invalid args `annotation` for command `set_annotation`: missing field `path`"},
        {{{"repo", "/r"}, {"target", "t"}, {"annotation", {{"path", "a"}}}},
         "invalid args `annotation` for command `set_annotation`: missing field `kind`"},
        {{{"repo", "/r"}, {"target", "t"}, {"annotation", {{"path", "a"}, {"kind", "todo"}}}},
         "invalid args `annotation` for command `set_annotation`: unknown variant `todo`, expected one of "
         "`reviewed`, `note`"},
        {{{"repo", "/r"}, {"target", 1}, {"annotation", note("a", "x")}},
         "invalid args `target` for command `set_annotation`: invalid type: integer `1`, expected a string"},
    };
    for (const auto& [args, want] : cases) {
        // Uses `call` because the `set` helper fills in all three keys and takes the target as a
        // string, so it could not send these.
        auto answer = b.call("set_annotation", args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, want) << args.dump();
    }
}

// The block scopes stand for runs of the program: each backend is destroyed before the next one is
// made, so what the second one lists must have come from the file.
TEST(Annotations, SurviveARestartInTheDatabaseFile) {
    // Declared outside the blocks so that the directory outlives both backends that open the file
    // in it.
    fixtures::TempDir dir;
    const auto file = dir / "index.sqlite";
    {
        AnnotationBackend b(file);
        EXPECT_TRUE(b.set("/r", "abc123", note("a.txt", "kept")).ok);
        EXPECT_TRUE(b.set("/r", "abc123", {{"path", "a.txt"}, {"kind", "reviewed"}}).ok);
    }
    {
        AnnotationBackend b(file);
        // Both rows must be back: the note with its text and the mark with its "1".
        EXPECT_EQ(b.list("/r", "abc123"),
                  Json::array({row("a.txt", "", "note", "kept"), row("a.txt", "", "reviewed", "1")}));
    }
    // Without a file, an empty slot gets a database that lasts for the run only.
    {
        AnnotationBackend b;
        EXPECT_TRUE(b.set("/r", "abc123", note("b.txt", "for now")).ok);
        // The rows in the file have the same repository and target, so their absence shows that
        // this backend did not open it.
        EXPECT_EQ(b.list("/r", "abc123"), Json::array({row("b.txt", "", "note", "for now")}));
    }
    // A new backend sees neither the note of the last block nor the rows in the file.
    AnnotationBackend fresh;
    EXPECT_EQ(fresh.list("/r", "abc123"), Json::array());
}

}  // namespace
