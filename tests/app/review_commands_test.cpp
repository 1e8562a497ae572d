/*
 * Calls read_blob through the dispatcher on a fixture repository and compares the answers with
 * exact expected JSON or text. One test reads a file from the working tree, a revision, the index
 * and a merge base, with the not-found and too-large errors among the cases. The other sends
 * malformed arguments and expects a plain text refusal in place of an error object. Both share a
 * backend that registers the review commands itself and a helper that builds the arguments.
 */
#include "app/commands/groups.hpp"
#include "git_core/blob/content.hpp"
#include "tests/app/dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

using app_test::Backend;
using app_test::Json;
using fixtures::TestRepo;

namespace {

// Registration sits in the constructor body because it needs the dispatcher, which belongs to the
// base and exists only once the base is constructed.
struct ReviewBackend : Backend {
    ReviewBackend() : Backend(false) { app::commands::register_review(*dispatcher); }
};

Json read_args(const TestRepo& repo, Json at, const std::string& path) {
    return {{"repo", repo.root().string()}, {"at", std::move(at)}, {"path", path}, {"opId", "r1"}};
}

// Both branches change a.txt after the base commit, so the merge base of main and side is that
// commit: it reads "abc" with 3 bytes, while either tip reads 4.
TEST(ReadBlobCommand, AnswersTextBytesAndErrors) {
    TestRepo repo;
    repo.commit("base", "a.txt", "abc");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", "a.txt", "side");
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", "a.txt", "main");
    // The length is given because a plain literal would end at its leading NUL and write an empty
    // file. The bytes 00 FF come back in base64 as "AP8=". The file is never added, so the same
    // path is not found in the index.
    repo.write("bin.dat", std::string("\0\xFF", 2));
    // One byte over the cap, 20971520 + 1, is the smallest size that must be refused.
    repo.write("big.txt", std::string(git_core::blob::kSizeCap + 1, 'x'));
    ReviewBackend b;
    const Json tree = {{"kind", "working-tree"}};
    struct Case {
        Json at;
        std::string path;
        bool ok;
        std::string want;  // the answer's JSON text
    } cases[] = {
        {tree, "a.txt", true, R"({"size":4,"isBinary":false,"text":"main"})"},
        {tree, "bin.dat", true, R"({"size":2,"isBinary":true,"bytes":"AP8="})"},
        {{{"kind", "merge-base"}, {"a", "main"}, {"b", "side"}},
         "a.txt",
         true,
         R"({"size":3,"isBinary":false,"text":"abc"})"},
        {{{"kind", "revision"}, {"rev", "side"}}, "a.txt", true, R"({"size":4,"isBinary":false,"text":"side"})"},
        {{{"kind", "index"}},
         "bin.dat",
         false,
         R"({"code":"refs.not_found","message":"ref index:bin.dat was not found"})"},
        {tree, ".git/config", false,
         R"({"code":"refs.not_found","message":"ref working tree:.git/config was not found"})"},
        {{{"kind", "revision"}, {"rev", "HEAD"}},
         "gone.txt",
         false,
         R"({"code":"refs.not_found","message":"ref HEAD:gone.txt was not found"})"},
        {tree, "big.txt", false,
         R"({"code":"blob.too_large","message":"the file is 20971521 bytes, over the 20971520-byte limit"})"},
    };
    for (const auto& c : cases) {
        auto answer = b.call("read_blob", read_args(repo, c.at, c.path));
        EXPECT_EQ(answer.ok, c.ok) << c.at.dump() << " " << c.path;
        // Comparing the dumped text makes the order of the keys part of the check, not just their
        // values.
        EXPECT_EQ(answer.value.dump(), c.want) << c.at.dump() << " " << c.path;
    }
    // Successful and failed reads alike used this id, so one check after the loop covers them all.
    EXPECT_FALSE(b.registered("r1"));
}

TEST(ReadBlobCommand, MalformedSourcesAreRefusedBeforeItRuns) {
    TestRepo repo;
    ReviewBackend b;
    const std::pair<Json, std::string> cases[] = {
        {Json::object(), "missing field `kind`"},
        {{{"kind", "head"}},
         "unknown variant `head`, expected one of `working-tree`, `revision`, `index`, `merge-base`"},
        {{{"kind", "revision"}}, "missing field `rev`"},
        {{{"kind", "merge-base"}, {"a", "main"}}, "missing field `b`"},
        {{{"kind", "revision"}, {"rev", 3}}, "invalid type: integer `3`, expected a string"},
        {"index", "invalid type: string \"index\", expected internally tagged enum BlobAt"},
    };
    // The refusal is a bare string that names the argument and the command, then gives the reason
    // from the table.
    for (const auto& [at, reason] : cases) {
        auto answer = b.call("read_blob", read_args(repo, at, "a.txt"));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "invalid args `at` for command `read_blob`: " + reason) << at.dump();
    }
    // The repo key is left out altogether here, so the helper, which always sets it, cannot be
    // used.
    auto no_repo = b.call("read_blob", {{"at", {{"kind", "index"}}}, {"path", "a.txt"}, {"opId", "x"}});
    EXPECT_EQ(no_repo.value,
              "invalid args `repo` for command `read_blob`: command read_blob missing required key repo");
}

}  // namespace
