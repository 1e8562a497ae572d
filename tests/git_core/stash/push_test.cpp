// stash_push against what git then reports: the stash list, the status and
// the stash's own diff.
#include "git_core/stash/push.hpp"
#include "git_core/stash/top_id.hpp"

#include "tests/git_core/stash/support.hpp"

#include <gtest/gtest.h>

namespace {

using git_core::stash::PushRequest;
using stash_test::StashRepo;

// StashRepo starts with one commit and a clean tree, so git has nothing to stash. Both results
// nest: the outer layer says whether the call worked, the inner one carries the answer. An
// unstashed repository is therefore a success holding false, and top_id is a success holding an
// empty optional.
TEST(StashPush, NothingToStashAnswersFalseAndLeavesNoStash) {
    StashRepo s;
    auto made = git_core::stash::stash_push(s.git, s.r(), PushRequest{}, s.cancel);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    EXPECT_FALSE(*made);
    EXPECT_TRUE(s.stash_ids().empty());
    auto top = git_core::stash::top_id(s.r());
    ASSERT_TRUE(top.has_value());
    EXPECT_FALSE(top->has_value());
}

TEST(StashPush, FirstStashAnswersTrueWithGitsOwnMessage) {
    StashRepo s;
    s.repo.write("f.txt", "changed\n");
    auto made = git_core::stash::stash_push(s.git, s.r(), PushRequest{}, s.cancel);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    EXPECT_TRUE(*made);
    ASSERT_EQ(s.stash_ids().size(), 1u);
    // Only the prefix is compared, because git goes on with an abbreviated commit id that differs
    // from run to run.
    EXPECT_TRUE(s.stash_subjects()[0].starts_with("WIP on main:")) << s.stash_subjects()[0];
    EXPECT_EQ(s.porcelain(), "");
    EXPECT_EQ(*git_core::stash::top_id(s.r()), s.stash_ids()[0]);
    // Nothing left: a second push makes nothing.
    auto again = git_core::stash::stash_push(s.git, s.r(), PushRequest{}, s.cancel);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(*again);
    EXPECT_EQ(s.stash_ids().size(), 1u);
}

TEST(StashPush, UntrackedFilesGoOnlyWhenAsked) {
    for (bool untracked : {false, true}) {
        SCOPED_TRACE(untracked);
        // Built inside the loop, so the stash of the first pass cannot show up in the second.
        StashRepo s;
        s.repo.write("f.txt", "changed\n");
        s.repo.write("new.txt", "new\n");
        PushRequest request;
        request.include_untracked = untracked;
        auto made = git_core::stash::stash_push(s.git, s.r(), request, s.cancel);
        ASSERT_TRUE(made.has_value()) << made.error().message();
        EXPECT_TRUE(*made);
        // Without the flag, f.txt is stashed and goes back to its committed text while new.txt
        // stays behind as a "?" record.
        EXPECT_EQ(s.porcelain(), untracked ? "" : "? new.txt\n");
        // git keeps untracked files in the stash's third parent.
        EXPECT_EQ(fixtures::git_result(s.repo.root(), {"rev-parse", "--verify", "-q", "refs/stash^3"}).code == 0,
                  untracked);
    }
}

TEST(StashPush, MessageReachesGitAsOneArgument) {
    StashRepo s;
    s.repo.write("f.txt", "changed\n");
    PushRequest request;
    // The text would change if anything trimmed it, split it at blanks or at the line break, or
    // read the dash as an option.
    request.message = "  -line one\nline two";
    auto made = git_core::stash::stash_push(s.git, s.r(), request, s.cancel);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    // Git puts "On main: " in front, so its one space and the message's own two make three.
    EXPECT_EQ(s.repo.git({"log", "-1", "--format=%B", "refs/stash"}), "On main:   -line one\nline two\n");
}

TEST(StashPush, ChosenPathsAreTakenLiterally) {
    StashRepo s;
    for (std::string name : {"a b.txt", "-dash.txt", "star*.txt", "starX.txt", "other.txt"})
        s.repo.write(name, "one\n");
    // The files must be tracked before they change, since this request leaves include_untracked
    // off and git would pass over new files.
    s.repo.commit("more files");
    for (std::string name : {"a b.txt", "-dash.txt", "star*.txt", "starX.txt", "other.txt"})
        s.repo.write(name, "two\n");
    PushRequest request;
    // Read as a glob, star*.txt would also match starX.txt, and -dash.txt given as a plain
    // argument would look like an option.
    request.paths = {"a b.txt", "-dash.txt", "star*.txt"};
    auto made = git_core::stash::stash_push(s.git, s.r(), request, s.cancel);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    EXPECT_TRUE(*made);
    // The glob did not reach starX.txt: it and other.txt stay changed.
    EXPECT_EQ(s.repo.git({"diff", "--name-only"}), "other.txt\nstarX.txt\n");
    // The stash's first parent is the commit HEAD was on, so this diff lists just what the stash
    // took.
    EXPECT_EQ(s.repo.git({"diff", "--name-only", "refs/stash^1", "refs/stash"}), "-dash.txt\na b.txt\nstar*.txt\n");
}

TEST(StashPush, PathsGoOnStandardInputAsLiteralPathspecs) {
    PushRequest request;
    request.message = "m";
    request.include_untracked = true;
    request.paths = {"a", "b c"};
    EXPECT_EQ(git_core::stash::push_args(request),
              (git_core::cli::Args{"stash", "push", "-q", "--include-untracked", "-m", "m", "--pathspec-from-file=-",
                                   "--pathspec-file-nul"}));
    // The explicit length keeps the NUL bytes, at which a plain literal would be cut. It counts 10
    // + 1 + 1 for the first path and 10 + 3 + 1 for the second, 26 in all, so the last path is
    // terminated too.
    EXPECT_EQ(git_core::stash::push_pathspecs(request.paths), std::string(":(literal)a\0:(literal)b c\0", 26));
    EXPECT_EQ(git_core::stash::push_args(PushRequest{}), (git_core::cli::Args{"stash", "push", "-q"}));
}

TEST(StashPush, GitFailureIsReportedWithItsArguments) {
    StashRepo s;
    s.repo.write("f.txt", "changed\n");
    PushRequest request;
    // f.txt is changed, so the failure comes from the unmatched path and not from an empty stash.
    request.paths = {"no-such-file"};
    auto made = git_core::stash::stash_push(s.git, s.r(), request, s.cancel);
    ASSERT_FALSE(made.has_value());
    const auto* failed = made.error().as<git_core::GitFailed>();
    ASSERT_NE(failed, nullptr) << made.error().message();
    // The paths travel on standard input, so the reported command shows only the option that reads
    // them; the path itself turns up in git's message.
    EXPECT_EQ(failed->command, "stash push -q --pathspec-from-file=- --pathspec-file-nul");
    EXPECT_NE(failed->message.find("no-such-file"), std::string::npos) << failed->message;
    EXPECT_TRUE(s.stash_ids().empty());
}

}  // namespace
