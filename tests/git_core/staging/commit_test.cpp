// The commit run, compared with what git itself records and answers.
#include "git_core/staging/commit.hpp"

#include "git_core/repository/resolve.hpp"
#include "git_core/text.hpp"
#include "tests/fixtures/fixtures.hpp"
#include "tests/git_core/staging/commit_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace git_core;
using commit_test::chomp;

// Opens the test's repository for the engine. If that fails, the expectation records why and repo
// stays null.
struct Opened {
    std::shared_ptr<Repository> repo;
    explicit Opened(const fixtures::TestRepo& test) {
        auto opened = open_repository(test.root());
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
        if (opened) repo = *opened;
    }
};

// Opens the repository anew for each commit and runs git in the environment of this process. The
// caller must therefore set up FixtureIdentity first, or the commit would take its identity and
// dates from elsewhere.
Result<std::string> commit_in(const fixtures::TestRepo& test, std::string_view message, staging::CommitFlags flags) {
    Opened opened(test);
    cli::GitProgram git;
    cli::CancelFlag cancel{false};
    return staging::commit(git, *opened.repo, message, flags, cancel);
}

TEST(CommitArgs, FlagsFollowTheMessageSource) {
    struct Case {
        staging::CommitFlags flags;
        cli::Args args;
    };
    // "-F -" makes git read the message from standard input, so its text never passes through the
    // argument list. Whitespace clean-up is named outright, which leaves "#" lines in the message.
    const cli::Args base{"commit", "-q", "--cleanup=whitespace", "-F", "-"};
    auto with = [&](std::initializer_list<std::string> more) {
        cli::Args a = base;
        a.insert(a.end(), more);
        return a;
    };
    for (const Case& c : {Case{{false, false}, base}, Case{{true, false}, with({"--amend"})},
                          Case{{false, true}, with({"--signoff"})}, Case{{true, true}, with({"--amend", "--signoff"})}})
        EXPECT_EQ(staging::commit_args(c.flags), c.args);
}

// The message reaches git as typed; git's whitespace clean-up is all that changes it.
TEST(Commit, MessageIsStoredAsGitCleansItUp) {
    // Has to outlive the engine's runs, which take identity and dates from the environment.
    commit_test::FixtureIdentity env;
    struct Case {
        std::string message;
        std::string stored;
    };
    // Git drops blank lines at the start and end, reduces a run of them to one, strips white space
    // at line ends, including the carriage return of CRLF, and ends the text with one newline.
    const Case cases[] = {
        {"subject", "subject\n"},
        {"subject\n\nbody", "subject\n\nbody\n"},
        {"\nsubject on the second line", "subject on the second line\n"},
        {"# a heading, not a comment\nbody", "# a heading, not a comment\nbody\n"},
        {"subject   \n\n\n\nbody\t\n\n", "subject\n\nbody\n"},
        {"subject\r\nbody\r\n", "subject\nbody\n"},
        {"Zo\xC3\xAB \xE2\x9C\x93 \xE6\xBC\xA2\xE5\xAD\x97", "Zo\xC3\xAB \xE2\x9C\x93 \xE6\xBC\xA2\xE5\xAD\x97\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fixtures::TestRepo test;
        test.commit("first", "a.txt", "one\n");
        test.write("a.txt", "two\n");
        test.git({"add", "a.txt"});
        auto hash = commit_in(test, c.message, {});
        ASSERT_TRUE(hash) << hash.error().message();
        EXPECT_EQ(*hash, test.rev("HEAD"));
        // The extra newline is the one git log writes after the message.
        EXPECT_EQ(test.git({"log", "-1", "--format=%B"}), c.stored + "\n");
        // Two commits, the first and the new one, show that HEAD was added to and not amended.
        EXPECT_EQ(test.git({"rev-list", "--count", "HEAD"}), "2\n");
    }
}

TEST(Commit, FirstCommitOnAnUnbornBranch) {
    commit_test::FixtureIdentity env;
    fixtures::TestRepo test;
    test.write("a.txt", "one\n");
    test.git({"add", "a.txt"});
    auto hash = commit_in(test, "root", {});
    ASSERT_TRUE(hash) << hash.error().message();
    EXPECT_EQ(*hash, test.rev("HEAD"));
    // With no parents the format prints an empty line, so the new commit is a root.
    EXPECT_EQ(test.git({"log", "-1", "--format=%P"}), "\n");
}

// Twin repositories made alike; one commits through the engine, the other
// through git with the same flags. Fixed dates make the ids comparable.
TEST(Commit, AmendAndSignoffMatchGit) {
    commit_test::FixtureIdentity env;
    struct Case {
        staging::CommitFlags flags;
        std::vector<std::string> git_flags;
    };
    const Case cases[] = {
        {{true, false}, {"--amend"}}, {{false, true}, {"--signoff"}}, {{true, true}, {"--amend", "--signoff"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "amend " << c.flags.amend << " signoff " << c.flags.signoff);
        fixtures::TestRepo ours, theirs;
        // Both get the same history and the same staged file, in the same order; any difference
        // would change the ids compared below.
        for (const auto* t : {&ours, &theirs}) {
            t->commit("first", "a.txt", "one\n");
            t->commit("second", "a.txt", "two\n");
            t->write("b.txt", "new\n");
            t->git({"add", "b.txt"});
        }
        const std::string message = "reworded\n\nwith a body";
        auto hash = commit_in(ours, message, c.flags);
        ASSERT_TRUE(hash) << hash.error().message();
        std::vector<std::string> args{"commit", "-q", "--cleanup=whitespace", "-F", "-"};
        args.insert(args.end(), c.git_flags.begin(), c.git_flags.end());
        theirs.git(args, message);

        EXPECT_EQ(*hash, ours.rev("HEAD"));
        // A commit id covers the tree, parents, identity, dates and message, so equal ids mean
        // that the two commits agree in all of these.
        EXPECT_EQ(*hash, theirs.rev("HEAD"));
        EXPECT_EQ(ours.git({"log", "-1", "--format=%B"}), theirs.git({"log", "-1", "--format=%B"}));
        // An amend replaces the second commit, so the count stays at 2; otherwise the new commit
        // makes it 3.
        EXPECT_EQ(ours.git({"rev-list", "--count", "HEAD"}), c.flags.amend ? "2\n" : "3\n");
        std::string body = ours.git({"log", "-1", "--format=%B"});
        bool signed_off = body.find("Signed-off-by: Test Committer <committer@example.com>") != std::string::npos;
        // Checked on its own because the comparison with git does not say what the flag did: the
        // trailer must be there with signoff and absent without it.
        EXPECT_EQ(signed_off, c.flags.signoff);
    }
}

TEST(Commit, GitsRefusalIsTheGitFailedError) {
    commit_test::FixtureIdentity env;
    fixtures::TestRepo test;
    std::string before = test.commit("first", "a.txt", "one\n");
    // Git's own answer to the same command in the same repository, used as the expected text. As
    // nothing is staged the run makes no commit, so the engine then meets the same state.
    auto refused = fixtures::git_result(test.root(), {"commit", "-q", "--cleanup=whitespace", "-F", "-"}, "again");
    ASSERT_NE(refused.code, 0);

    auto hash = commit_in(test, "again", {});
    ASSERT_FALSE(hash);
    const auto* failed = hash.error().as<GitFailed>();
    ASSERT_NE(failed, nullptr) << hash.error().message();
    // The command is reported without the word "git", which the full message below puts in front.
    EXPECT_EQ(failed->command, "commit -q --cleanup=whitespace -F -");
    // Nothing staged: git says so on standard output only.
    std::string expected_detail = is_blank(refused.err) ? refused.out : refused.err;
    EXPECT_EQ(hash.error().detail(), expected_detail);
    EXPECT_EQ(hash.error().message(), "git commit -q --cleanup=whitespace -F - failed: " + expected_detail);
    // A refused commit must leave HEAD where it was.
    EXPECT_EQ(test.rev("HEAD"), before);
}

}  // namespace
