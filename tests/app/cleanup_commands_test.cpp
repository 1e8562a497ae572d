// The clean-up and comparison commands through the dispatcher: the argument
// rules with their exact texts (checked before any work, so a request that
// passes them answers the missing repository), and the answers on a real
// repository as the page receives them.
#include "dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

namespace {

using app_test::Backend;
using app_test::Json;

const std::string kNowhere = "/nonexistent/repo";
// Forty lowercase hex digits, the form the rules accept. The refused tips below change it in one
// way each: upper-case letters, or the first digit dropped to leave 39.
const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// Takes args by value, so the rows of the case table stay as written while the copy gains the two
// members. The opId "c1" is the one looked up at the end of the repository test.
Json with_common(Json args, const std::string& repo = kNowhere) {
    args["repo"] = repo;
    args["opId"] = "c1";
    return args;
}

// The default worktree becomes a JSON null, so the member is sent even for a branch that has none.
Json branch(const std::string& name, const std::string& tip, Json worktree = nullptr) {
    return Json{{"name", name}, {"tip", tip}, {"worktree", std::move(worktree)}};
}

TEST(CleanupCommands, ArgumentRules) {
    Backend b;
    Json many = Json::array();
    // One entry over the limit. They all share the name "b", and the row with a thousand of them
    // is still accepted, so repeated names are no matter for the argument rules.
    for (int i = 0; i < 1001; ++i) many.push_back(branch("b", kHash));
    Json thousand = many;
    thousand.erase(thousand.size() - 1);
    // 200 characters that take 400 bytes in UTF-8. The row using it is accepted only if the limit
    // of 200 counts characters and not bytes.
    const std::string two_byte_200 = [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
        return s;
    }();
    // Each row gives a command, its arguments, the argument refused and the reason; two empty
    // strings mean the request is accepted. With "-x" and "-y" both wrong, "a" is the one
    // reported, which fixes the order of the checks. " -x" passes because its first character is a
    // space.
    const std::vector<app_test::ArgumentCase> cases{
        {"delete_branches", {{"branches", Json::array()}}, "branches", "empty"},
        {"delete_branches", {{"branches", many}}, "branches", "more than 1000 branches"},
        {"delete_branches", {{"branches", thousand}}, "", ""},
        {"delete_branches", {{"branches", {branch("a b", kHash)}}}, "branches.name", "a space"},
        {"delete_branches",
         {{"branches", {branch("ok", std::string(40, '0'))}}},
         "branches.tip",
         "not a full commit hash"},
        {"delete_branches",
         {{"branches", {branch("ok", "0123456789ABCDEF0123456789ABCDEF01234567")}}},
         "branches.tip",
         "not a full commit hash"},
        {"delete_branches", {{"branches", {branch("ok", kHash.substr(1))}}}, "branches.tip", "not a full commit hash"},
        {"delete_branches",
         {{"branches", {branch("ok", kHash, "rel/wt")}}},
         "branches.worktree",
         "not an absolute path"},
        {"delete_branches", {{"branches", {branch("ok", kHash, "/abs/wt")}}}, "", ""},
        {"compare", {{"a", "   "}, {"b", "x"}}, "a", "empty"},
        {"compare", {{"a", std::string(201, 'r')}, {"b", "x"}}, "a", "longer than 200 characters"},
        {"compare", {{"a", std::string(200, 'r')}, {"b", two_byte_200}}, "", ""},
        {"compare", {{"a", "-x"}, {"b", "-y"}}, "a", "starts with a dash"},
        {"compare", {{"a", " -x"}, {"b", "a\u0001b"}}, "", ""},
        {"merge_preview", {{"a", "main"}, {"b", "--all"}}, "b", "starts with a dash"},
        {"merge_preview", {{"a", "main"}, {"b", "topic"}}, "", ""},
        {"cleanup_candidates", Json::object(), "", ""},
    };
    app_test::expect_argument_rules(b, cases, [](const Json& args) { return with_common(args); });
}

TEST(CleanupCommands, AnswersOnARepository) {
    Backend b;
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "a\n");
    // Made at the base commit and never moved, so once main advances it holds nothing that main
    // lacks: the "no-commits" case.
    repo.git({"branch", "done"});
    // topic and main each gain one commit after base, on different files. This gives the counts 1
    // and 1 in the comparison and a merge without conflicts.
    repo.git({"switch", "-q", "-c", "topic"});
    repo.commit("topic", "t.txt", "t\n");
    repo.git({"switch", "-q", "main"});
    repo.commit("main", "m.txt", "m\n");
    // An orphan branch starts without a parent, so it shares no commit with main and no merge base
    // exists.
    repo.git({"switch", "-q", "--orphan", "orphan-side"});
    repo.commit("orphan", "o.txt", "o\n");
    repo.git({"switch", "-q", "main"});
    const std::string root = repo.root().string();

    auto candidates = b.call("cleanup_candidates", with_common(Json::object(), root));
    ASSERT_TRUE(candidates.ok) << candidates.value.dump();
    // The whole text is compared, so this also shows that topic and orphan-side, which have
    // commits of their own, are not offered as candidates.
    EXPECT_EQ(candidates.value.dump(), R"({"main":"main","candidates":[{"name":"done","tip":")" + repo.rev("done") +
                                           R"(","reason":"no-commits","remote":null,"worktree":null}]})");

    auto compared = b.call("compare", with_common({{"a", "main"}, {"b", "topic"}}, root));
    ASSERT_TRUE(compared.ok) << compared.value.dump();
    EXPECT_EQ(compared.value["relation"], "diverged");
    EXPECT_EQ(compared.value["onlyInA"], 1);
    EXPECT_EQ(compared.value["onlyInB"], 1);

    auto unrelated = b.call("compare", with_common({{"a", "main"}, {"b", "orphan-side"}}, root));
    EXPECT_EQ(unrelated.value,
              app_test::error_json("refs.unrelated_histories", "main and orphan-side have unrelated histories"));

    auto preview = b.call("merge_preview", with_common({{"a", "main"}, {"b", "topic"}}, root));
    EXPECT_EQ(preview.value.dump(), R"({"kind":"clean","conflicts":[]})");

    // Deleting comes last because the candidates answer above needs the branch. Its tip is read
    // while the arguments are built, before the call removes it.
    auto deleted = b.call("delete_branches", with_common({{"branches", {branch("done", repo.rev("done"))}}}, root));
    EXPECT_EQ(deleted.value.dump(),
              R"([{"name":"done","deleted":true,"reason":null,"message":null,"worktreeRemoved":false}])");
    EXPECT_FALSE(b.registered("c1"));
}

}  // namespace
