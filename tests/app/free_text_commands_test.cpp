// Free texts that reach git as an argument or on standard input: git reads
// arguments as C strings, so a NUL would cut the text and git would store a
// shorter one than the page sent. Each is refused, and git's view of the
// repository afterwards is what it was.
#include "tests/app/dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using app_test::Backend;
using app_test::Json;
using namespace std::string_literals;

// A repository with a commit, a linked worktree "side", a staged change and
// a changed file, so that every command here would write something.
struct Repo {
    fixtures::TestRepo repo;
    std::filesystem::path side;
    Repo() {
        repo.git({"config", "user.name", "Text Tester"});
        repo.git({"config", "user.email", "text@example.com"});
        repo.commit("base", "a.txt", "a\n");
        side = repo.add_worktree("side");
        repo.write("a.txt", "changed\n");
        repo.write("b.txt", "staged\n");
        repo.git({"add", "b.txt"});
    }
    // Every ref, the status and the worktrees, as git reports them.
    std::string git_view() const {
        return repo.git({"for-each-ref", "--format=%(refname) %(objectname)"}) +
               repo.git({"status", "--porcelain=v2"}) + repo.git({"worktree", "list", "--porcelain"});
    }
};

TEST(FreeTextCommands, ANulNeverReachesGit) {
    struct Case {
        std::string command;
        Json args;
        Json refusal;  // the whole answer
    };
    Repo r;
    const Case cases[] = {
        {"tag_create",
         {{"name", "v1"}, {"rev", "HEAD"}, {"message", "release\0notes"s}},
         app_test::invalid_argument("message", "a NUL character")},
        {"stash_push",
         {{"request", {{"message", "wip\0more"s}, {"includeUntracked", false}, {"paths", Json::array()}}}},
         app_test::invalid_argument("message", "a control character")},
        {"worktree_lock",
         {{"path", r.side.string()}, {"reason", "moved\0away"s}},
         app_test::invalid_argument("reason", "a NUL character")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Backend b;
        const std::string before = r.git_view();
        Json args = c.args;
        args["repo"] = r.repo.root().string();
        args["opId"] = "t1";
        auto answer = b.call(c.command, args);
        ASSERT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, c.refusal);
        EXPECT_EQ(r.git_view(), before);
    }
}

// The commit message goes on standard input, which git reads whole: git
// itself refuses the NUL, and nothing is committed.
TEST(FreeTextCommands, ACommitMessageWithANulIsGitsRefusal) {
    Repo r;
    Backend b;
    const std::string before = r.git_view();
    auto answer = b.call("commit", {{"repo", r.repo.root().string()},
                                    {"request", {{"message", "subject\0body"s}, {"amend", false}, {"signoff", false}}},
                                    {"opId", "t1"}});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value["code"], "git.cli_failed");
    EXPECT_NE(answer.value["detail"].get<std::string>().find("NUL byte"), std::string::npos) << answer.value.dump();
    EXPECT_EQ(r.git_view(), before);
}

}  // namespace
