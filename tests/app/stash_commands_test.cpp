// The stash commands through the dispatcher: argument checks with their exact
// texts, and the answers on real repositories.
#include "dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

namespace {

using app_test::Backend;
using app_test::Json;

// Valid in form, but no stash has it. HashRules derives its 39 and 41 digit cases from it.
const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

Json push_args(const std::string& repo, Json request) {
    return Json{{"repo", repo}, {"request", std::move(request)}, {"opId", "p1"}};
}

// A null message is a stash without a message and passes the checks, whereas an empty string is
// refused as blank.
Json push_request(Json message, std::vector<std::string> paths = {}, bool untracked = false) {
    return Json{{"message", std::move(message)}, {"includeUntracked", untracked}, {"paths", paths}};
}

// A failed ASSERT_FALSE leaves only this helper, so the calling test goes on with its next case.
void expect_invalid(const app_test::RecordingResponder::Answer& answer, const std::string& key,
                    const std::string& detail) {
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, app_test::invalid_argument(key, detail));
}

// git stash records its stashes as commits, which need an identity. Kept in the repository's own
// config, it is there for the git runs of the commands as well as for those of the fixture.
struct Repo {
    fixtures::TestRepo repo;
    Repo() {
        repo.git({"config", "user.name", "Stash Tester"});
        repo.git({"config", "user.email", "stash@example.com"});
        repo.commit("base", "f.txt", "base\n");
    }
    std::string root() const { return repo.root().string(); }
    // Full hashes, one to a line with the newest first, and an empty string when there is no
    // stash.
    std::string stash_list() const { return repo.git({"stash", "list", "--format=%H"}); }
};

TEST(StashCommands, MessageRules) {
    Backend b;
    struct Case {
        std::string message;
        std::string detail;  // empty: passes the check
    };
    // Two bytes in UTF-8, so 10000 of them are 20000 bytes and still pass: the limit counts
    // characters, not bytes.
    std::string e_acute = "\xc3\xa9";
    std::string ten_thousand_accents;
    for (int i = 0; i < 10000; ++i) ten_thousand_accents += e_acute;
    // Blankness is judged before control characters, as " \n\t " is blank although it holds a tab.
    // A line feed is allowed inside a message, a tab or carriage return is not. The dash matters
    // only as the very first character, and \xc2\x85 is the single control character U+0085.
    std::vector<Case> cases{
        {"", "blank"},
        {" \n\t ", "blank"},
        {"\xe3\x80\x80", "blank"},  // ideographic space
        {std::string(10001, 'x'), "longer than 10000 characters"},
        {std::string(10000, 'x'), ""},
        {ten_thousand_accents, ""},
        {ten_thousand_accents + "x", "longer than 10000 characters"},
        {"-x", "starts with a dash"},
        {" -x", ""},
        {"a\tb", "a control character"},
        {"a\rb", "a control character"},
        {"a\x7f", "a control character"},
        {"a\xc2\x85", "a control character"},
        {"a\nb", ""},
    };
    for (const auto& c : cases) {
        // Cuts by bytes: 20 bytes are ten whole accents, so no character is split.
        SCOPED_TRACE(c.message.substr(0, 20));
        auto answer = b.call("stash_push", push_args("/nonexistent/repo", push_request(c.message)));
        if (c.detail.empty()) {
            EXPECT_EQ(answer.value["code"], "repo.not_found") << answer.value.dump();
        } else {
            expect_invalid(answer, "message", c.detail);
        }
    }
}

TEST(StashCommands, PathRulesAndEmptyList) {
    Backend b;
    expect_invalid(b.call("stash_push", push_args("/nonexistent/repo", push_request(nullptr, {"a", ""}))), "paths",
                   "an empty path");
    expect_invalid(b.call("stash_push", push_args("/nonexistent/repo", push_request(nullptr, {"/abs"}))), "paths",
                   "an absolute path");
    // Unlike stage_paths, stash_push takes an empty list, and then stashes without a limit to
    // certain paths.
    auto empty = b.call("stash_push", push_args("/nonexistent/repo", push_request(nullptr)));
    EXPECT_EQ(empty.value["code"], "repo.not_found");
}

TEST(StashCommands, RequestReader) {
    Backend b;
    // `message` is absent here as well, but only `includeUntracked` is reported, since a message
    // may be left out.
    auto missing = b.call("stash_push", push_args("/r", Json{{"paths", Json::array()}}));
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "invalid args `request` for command `stash_push`: missing field `includeUntracked`");
    // The array form needs all three elements in the order message, includeUntracked, paths, so
    // there a missing message has to be written as null.
    auto short_array = b.call("stash_push", push_args("/r", Json::array({nullptr, true})));
    EXPECT_EQ(
        short_array.value,
        "invalid args `request` for command `stash_push`: invalid length 2, expected struct StashPush with 3 elements");
    auto array = b.call("stash_push", push_args("/nonexistent/repo", Json::array({"m", false, Json::array()})));
    EXPECT_EQ(array.value["code"], "repo.not_found");
    auto absent_message = b.call(
        "stash_push", push_args("/nonexistent/repo", Json{{"includeUntracked", true}, {"paths", Json::array()}}));
    EXPECT_EQ(absent_message.value["code"], "repo.not_found");
}

TEST(StashCommands, HashRules) {
    Backend b;
    for (std::string command : {"stash_drop", "stash_apply", "stash_pop"}) {
        // Besides wrong lengths and non-hex digits, the all-zero hash and upper-case digits are
        // refused.
        for (std::string hash : {std::string(40, '0'), std::string("0123456789ABCDEF0123456789ABCDEF01234567"),
                                 kHash.substr(1), kHash + "0", std::string(40, 'g'), std::string()}) {
            SCOPED_TRACE(command + " " + hash);
            expect_invalid(b.call(command, Json{{"repo", "/nonexistent/repo"}, {"stash", hash}, {"opId", "h"}}),
                           "stash", "not a full commit hash");
        }
        auto passes = b.call(command, Json{{"repo", "/nonexistent/repo"}, {"stash", kHash}, {"opId", "h"}});
        EXPECT_EQ(passes.value["code"], "repo.not_found");
    }
}

TEST(StashCommands, PushApplyPopDropOnARepository) {
    Backend b;
    Repo r;
    // A clean work tree is no error: the answer is false, and true once a stash was made.
    auto nothing = b.call("stash_push", push_args(r.root(), push_request(nullptr)));
    ASSERT_TRUE(nothing.ok) << nothing.value.dump();
    EXPECT_EQ(nothing.value, false);

    r.repo.write("f.txt", "changed\n");
    auto made = b.call("stash_push", push_args(r.root(), push_request("mine")));
    ASSERT_TRUE(made.ok) << made.value.dump();
    EXPECT_EQ(made.value, true);
    std::string id = r.repo.rev("refs/stash");

    // 64 digits pass the check of form, so the command gets as far as looking in the stash list
    // and answers with a different error.
    std::string sixty_four(64, 'a');
    auto gone = b.call("stash_drop", Json{{"repo", r.root()}, {"stash", sixty_four}, {"opId", "d"}});
    EXPECT_EQ(gone.value, (Json{{"code", "stash.not_found"},
                                {"message", "stash " + sixty_four + " is no longer in the stash list"}}));

    auto applied = b.call("stash_apply", Json{{"repo", r.root()}, {"stash", id}, {"opId", "a"}});
    ASSERT_TRUE(applied.ok) << applied.value.dump();
    // Comparing the dumped text also fixes the order of the keys, which comparing parsed values
    // might not.
    EXPECT_EQ(applied.value.dump(), R"({"kind":"done","hash":")" + r.repo.rev("HEAD") + R"(","conflicts":[]})");
    EXPECT_EQ(r.stash_list(), id + "\n");

    // git refuses to apply a stash over local changes to the same file, so the applied change has
    // to go before the pop.
    r.repo.git({"checkout", "-q", "--", "f.txt"});
    auto popped = b.call("stash_pop", Json{{"repo", r.root()}, {"stash", id}, {"opId", "p"}});
    ASSERT_TRUE(popped.ok) << popped.value.dump();
    EXPECT_EQ(popped.value["kind"], "done");
    EXPECT_EQ(r.stash_list(), "");
    EXPECT_EQ(r.repo.git({"diff", "--name-only"}), "f.txt\n");

    // What gets stashed here is the change the pop has just brought back.
    auto again = b.call("stash_push", push_args(r.root(), push_request(nullptr)));
    EXPECT_EQ(again.value, true);
    auto dropped = b.call("stash_drop", Json{{"repo", r.root()}, {"stash", r.repo.rev("refs/stash")}, {"opId", "d"}});
    ASSERT_TRUE(dropped.ok) << dropped.value.dump();
    EXPECT_TRUE(dropped.value.is_null());
    EXPECT_EQ(r.stash_list(), "");
}

TEST(StashCommands, ConflictingApplyAnswersTheConflicts) {
    Backend b;
    Repo r;
    r.repo.write("f.txt", "stashed\n");
    r.repo.git({"stash", "push", "-q"});
    std::string id = r.repo.rev("refs/stash");
    // The stash and this commit change the same line of the same base in different ways, so git
    // cannot merge them.
    r.repo.commit("theirs", "f.txt", "committed\n");
    auto popped = b.call("stash_pop", Json{{"repo", r.root()}, {"stash", id}, {"opId", "p"}});
    // Conflicts are a successful answer with their own kind, not an error.
    ASSERT_TRUE(popped.ok) << popped.value.dump();
    EXPECT_EQ(popped.value.dump(), R"({"kind":"conflicts","hash":")" + r.repo.rev("HEAD") +
                                       R"(","conflicts":[{"path":"f.txt","kind":"both-modified"}]})");
    // git drops a popped stash only if it applied without conflicts, so it must still be listed.
    EXPECT_EQ(r.stash_list(), id + "\n");
}

}  // namespace
