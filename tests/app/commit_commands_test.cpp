// commit and commit_context through the dispatcher, as the page calls them,
// compared with what git itself then reports.
#include "app/commands/groups.hpp"
#include "tests/app/dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"
#include "tests/git_core/staging/commit_support.hpp"
#include "text/trim.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using app_test::Backend;
using app_test::Json;
using commit_test::chomp;

// The message and both flags sit inside "request", while repo and opId stay beside it. The fixed
// opId "c-1" is what later tests look up or try to cancel.
Json commit_args(const std::string& repo, const std::string& message, bool amend = false, bool signoff = false) {
    return {
        {"repo", repo}, {"request", {{"message", message}, {"amend", amend}, {"signoff", signoff}}}, {"opId", "c-1"}};
}

// Reserving the final size avoids repeated growth: the four-byte unit taken 100,000 times needs
// 400,000 bytes.
std::string repeat(std::string_view unit, std::size_t n) {
    std::string s;
    s.reserve(unit.size() * n);
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}

// Accepted messages reach the repository step, which finds no repository here.
TEST(CommitCommand, MessageChecks) {
    // The directory exists but "none" inside it is never created, so the path is well formed and
    // holds no repository.
    fixtures::TempDir nowhere;
    const std::string repo = (nowhere / "none").string();
    struct Case {
        std::string name;
        std::string message;
        std::optional<std::string> refusal;  // the detail; nothing when accepted
    };
    // The limit counts characters: 100,000 of four bytes each pass, though they fill 400,000
    // bytes. Length is checked before blankness, as the 100,001 spaces are refused for their
    // length. Blank includes Unicode spaces, and the subject need not be on the first line.
    const Case cases[] = {
        {"100,000 characters", std::string(100000, 'a'), std::nullopt},
        {"100,001 characters", std::string(100001, 'a'), "longer than 100000 characters"},
        {"100,000 characters of two bytes", repeat("\xC3\xA9", 100000), std::nullopt},
        {"100,000 characters of four bytes", repeat("\xF0\x9F\x98\x80", 100000), std::nullopt},
        {"100,001 characters of two bytes", repeat("\xC3\xA9", 100001), "longer than 100000 characters"},
        {"too long and blank", std::string(100001, ' '), "longer than 100000 characters"},
        {"empty", "", "no subject"},
        {"blank lines", " \n\t\n\r\n", "no subject"},
        {"Unicode spaces only", "\xE3\x80\x80\n\xC2\xA0", "no subject"},
        {"subject on the second line", "\nsubject", std::nullopt},
        {"CR LF line ends", "\r\nsubject\r\n", std::nullopt},
    };
    Backend b;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = b.call("commit", commit_args(repo, c.message));
        ASSERT_FALSE(answer.ok);
        if (c.refusal) {
            EXPECT_EQ(answer.value, app_test::invalid_argument("message", *c.refusal));
        } else {
            EXPECT_EQ(answer.value["code"], "repo.not_found") << answer.value.dump();
        }
    }
}

// All three members are required and none is filled in with a default. Types are not converted
// either: the number 1 is no message and "no" is no boolean.
TEST(CommitCommand, RequestMustBeTheWholeRecord) {
    struct Case {
        Json request;
        std::string reason;
    };
    const Case cases[] = {
        {{{"message", "m"}, {"amend", false}}, "missing field `signoff`"},
        {{{"message", 1}, {"amend", false}, {"signoff", false}}, "invalid type: integer `1`, expected a string"},
        {{{"message", "m"}, {"amend", "no"}, {"signoff", false}}, "invalid type: string \"no\", expected a boolean"},
        {"m", "invalid type: string \"m\", expected struct CommitRequest"},
    };
    Backend b;
    for (const Case& c : cases) {
        auto answer = b.call("commit", {{"repo", "/r"}, {"request", c.request}, {"opId", "o"}});
        ASSERT_FALSE(answer.ok);
        // A request that cannot be read is answered with a bare string, not with the object of
        // code and message that later failures carry.
        EXPECT_EQ(answer.value, "invalid args `request` for command `commit`: " + c.reason);
    }
    // Other keys are ignored.
    auto extra = b.call("commit", {{"repo", "/nowhere-at-all"},
                                   {"request", {{"message", "m"}, {"amend", false}, {"signoff", false}, {"x", 1}}},
                                   {"opId", "o"}});
    EXPECT_EQ(extra.value["code"], "repo.not_found");
}

TEST(CommitCommand, CommitsAndAnswersHead) {
    // Declared before the repository, so it is destroyed after it and stays in force for every git
    // run in the test.
    commit_test::FixtureIdentity env;
    fixtures::TestRepo test;
    test.commit("first", "a.txt", "one\n");
    // The commit takes what is staged, so a changed file has to be added first; otherwise git
    // would refuse as it does further down.
    test.write("a.txt", "two\n");
    test.git({"add", "a.txt"});
    Backend b;
    auto answer = b.call("commit", commit_args(test.root().string(), "second\n\nbody\n", false, true));
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, (Json{{"hash", test.rev("HEAD")}}));
    // Sign-off adds a blank line and the trailer after the body. The first of the two last
    // newlines ends the message, the second is added by git log after the entry.
    EXPECT_EQ(test.git({"log", "-1", "--format=%B"}),
              "second\n\nbody\n\nSigned-off-by: Test Committer <committer@example.com>\n\n");
    EXPECT_FALSE(b.registered("c-1"));  // a changing command is never cancellable

    // Nothing staged now: git's refusal, in git's words.
    auto refused = fixtures::git_result(test.root(), {"commit", "-q", "--cleanup=whitespace", "-F", "-"}, "third");
    ASSERT_NE(refused.code, 0);
    // Git reports "nothing to commit" on standard output, so that text is taken when the error
    // stream is blank.
    std::string words = text::is_blank(refused.err) ? refused.out : refused.err;
    auto again = b.call("commit", commit_args(test.root().string(), "third"));
    ASSERT_FALSE(again.ok);
    // The message puts the command line in front of git's words, and the detail holds those words
    // alone.
    EXPECT_EQ(again.value, (Json{{"code", "git.cli_failed"},
                                 {"message", "git commit -q --cleanup=whitespace -F - failed: " + words},
                                 {"detail", words}}));
}

TEST(CommitContextCommand, AnswersTheRecordInOrder) {
    commit_test::IsolatedConfig env;
    fixtures::TestRepo test;
    test.git({"config", "user.name", "Pat Doe"});
    test.git({"config", "user.email", "pat@example.com"});
    test.commit("base", "a.txt", "one\n");
    // A second commit gives HEAD a parent to list, and a message with a body shows that
    // headMessage is more than the subject.
    std::string head = test.commit("subject\n\nbody", "a.txt", "two\n");
    // The template setting below is a relative path, and the answer must hold the text of this
    // file in the repository root.
    test.write("tmpl.txt", "Template\n");
    test.git({"config", "commit.template", "tmpl.txt"});
    // A squash message without a merge in progress: the operation stays "none" while the prepared
    // message is filled. Its trailing newlines are gone in the answer.
    fixtures::write_file(test.root() / ".git" / "SQUASH_MSG", "Squashed commit of the following:\n\n");

    Backend b;
    auto answer = b.call("commit_context", {{"repo", test.root().string()}, {"opId", "ctx"}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    // Filled member by member in the expected order, because the dumps are compared as text.
    Json expected = Json::object();
    expected["author"] = "Pat Doe <pat@example.com>";
    expected["template"] = "Template\n";
    expected["head"] = head;
    expected["headMessage"] = "subject\n\nbody";
    expected["unborn"] = false;
    expected["headParents"] = Json::array({test.rev("HEAD^")});
    expected["operation"] = "none";
    expected["otherOperation"] = nullptr;
    expected["preparedMessage"] = "Squashed commit of the following:";
    EXPECT_EQ(answer.value.dump(), expected.dump());
    EXPECT_FALSE(b.registered("ctx"));

    auto missing = b.call("commit_context", {{"repo", (test.base() / "elsewhere").string()}, {"opId", "ctx"}});
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.value["code"], "repo.not_found");
}

// A stand-in git that records its pid and waits: commit_context can be
// cancelled from the page, commit cannot.
TEST(CommitCommands, OnlyTheContextIsCancellable) {
    fixtures::TestRepo test;
    test.commit("first");
    fixtures::TempDir bin;
    // $$ is the shell's pid, and exec puts sleep in the same process, so the recorded pid is the
    // process to kill later. The file is named after the script itself, which makes it git.pid in
    // the same directory.
    fixtures::write_script(bin / "git", "echo $$ > \"$0.pid\"\nexec sleep 60\n");
    Backend b;
    b.state->git_program.set(bin / "git");

    // send returns without waiting for the answer. The pid file then proves that the program is
    // running, so the check for registration does not race with its start.
    auto context = b.send("commit_context", {{"repo", test.root().string()}, {"opId", "ctx"}});
    auto pid = fixtures::wait_for_pid_file(bin / "git.pid");
    ASSERT_TRUE(pid);
    EXPECT_TRUE(b.registered("ctx"));
    EXPECT_EQ(b.call("cancel_operation", {{"opId", "ctx"}}).value, true);
    auto cancelled = context.responder->wait();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->value, (Json{{"code", "op.cancelled"}, {"message", "operation cancelled"}}));

    // Without this the next wait would find the old file at once and return the pid of the
    // cancelled process, which the kill further down would then aim at.
    std::filesystem::remove(bin / "git.pid");
    auto commit = b.send("commit", commit_args(test.root().string(), "m"));
    auto commit_pid = fixtures::wait_for_pid_file(bin / "git.pid");
    ASSERT_TRUE(commit_pid);
    EXPECT_FALSE(b.registered("c-1"));
    EXPECT_EQ(b.call("cancel_operation", {{"opId", "c-1"}}).value, false);
    // The refused cancel must leave the commit running, so there is no answer yet.
    EXPECT_FALSE(commit.responder->answered());
    ::kill(*commit_pid, SIGKILL);  // the stand-in we started
    // Killing the program is what ends the call, well before its sleep of 60 seconds runs out. A
    // git that dies from a signal counts as a failed command, not as a cancelled one.
    auto ended = commit.responder->wait();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->value["code"], "git.cli_failed");
}

}  // namespace
