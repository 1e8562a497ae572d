// Branches and tags made, switched, renamed and deleted through the engine,
// each checked against what git itself then reports.
#include "git_core/branches/branch_create.hpp"
#include "git_core/branches/branch_delete.hpp"
#include "git_core/branches/branch_rename.hpp"
#include "git_core/branches/set_upstream.hpp"
#include "git_core/branches/switch_to.hpp"
#include "git_core/branches/tag_create.hpp"
#include "git_core/branches/tag_delete.hpp"

#include "tests/git_core/stash/support.hpp"

#include <gtest/gtest.h>

namespace {

namespace br = git_core::branches;
using stash_test::StashRepo;

// Drives branch and tag operations against a real temporary repository and reads the outcome back
// with plain git commands, so the engine's own answers are not the sole evidence. Each test builds
// its own StashRepo and passes that repo's git, r() and cancel to the call under test. A success
// is followed by queries of refs, HEAD or config. A refusal mostly goes through one shared helper,
// which pins the exact command line and requires git's message to be carried along. Names and
// revisions stand after "--" in the expected commands, except a new name that belongs to switch
// -c.
std::string refs(const StashRepo& s, const std::string& pattern) {
    return s.repo.git({"for-each-ref", "--format=%(refname) %(objectname) %(upstream)", pattern});
}

// The command is compared without the leading "git" and with its arguments joined by single
// spaces. ASSERT_ in a helper ends only the helper, so the calling test runs on after a mismatch.
void expect_git_failed(const git_core::Result<void>& r, const std::string& command) {
    ASSERT_FALSE(r.has_value());
    const auto* failed = r.error().as<git_core::GitFailed>();
    ASSERT_NE(failed, nullptr) << r.error().message();
    EXPECT_EQ(failed->command, command);
    EXPECT_FALSE(failed->message.empty());
    EXPECT_EQ(r.error().detail(), failed->message);
}

// With checkout the name is the value of -c and must follow it directly, so "--" guards only the
// start point. Without checkout both name and start are positional and "--" comes before the pair.
TEST(BranchCreate, ArgumentsPerCheckoutAndTrack) {
    struct Case {
        bool checkout, track;
        git_core::cli::Args args;
    };
    for (const auto& c : std::vector<Case>{
             {false, false, {"branch", "--", "n", "s"}},
             {false, true, {"branch", "--track", "--", "n", "s"}},
             {true, false, {"switch", "-c", "n", "--", "s"}},
             {true, true, {"switch", "-c", "n", "--track", "--", "s"}},
         })
        EXPECT_EQ(br::branch_create_args({"n", "s", c.checkout, c.track}), c.args);
}

// The second commit makes HEAD~1 differ from HEAD, so the first create shows that the start point
// is honoured and not just the current commit.
TEST(BranchCreate, WithAndWithoutCheckoutAndTracking) {
    StashRepo s;
    std::string base = s.repo.rev("HEAD");
    s.repo.commit("second", "f.txt", "two\n");
    ASSERT_TRUE(br::branch_create(s.git, s.r(), {"topic", "HEAD~1", false, false}, s.cancel).has_value());
    EXPECT_EQ(s.repo.rev("topic"), base);
    EXPECT_EQ(s.repo.git({"symbolic-ref", "HEAD"}), "refs/heads/main\n");

    // Tracking a local branch needs no remote: the upstream column then holds refs/heads/main
    // itself.
    ASSERT_TRUE(br::branch_create(s.git, s.r(), {"work", "main", true, true}, s.cancel).has_value());
    EXPECT_EQ(s.repo.git({"symbolic-ref", "HEAD"}), "refs/heads/work\n");
    EXPECT_EQ(refs(s, "refs/heads/work"), "refs/heads/work " + s.repo.rev("main") + " refs/heads/main\n");
}

// The answer depends on how many remotes have a fetch refspec that writes to the start ref: with
// none it is refused, with one it is tracked, with two it is refused again. The ref is made by
// update-ref, so it exists before any remote does.
TEST(BranchCreate, TrackingARemoteBranchLooksUpItsRemote) {
    StashRepo s;
    s.repo.git({"update-ref", "refs/remotes/origin/dev", "HEAD"});
    // No remote fetches it: refused in our words, no branch made.
    auto none = br::branch_create(s.git, s.r(), {"dev", "refs/remotes/origin/dev", false, true}, s.cancel);
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().is<git_core::Other>());
    EXPECT_TRUE(none.error().message().starts_with(
        "git operation failed: refs/remotes/origin/dev cannot be tracked: no remote, or more than one, fetches it ("))
        << none.error().message();
    EXPECT_EQ(refs(s, "refs/heads/dev"), "");

    s.repo.git({"remote", "add", "origin", "/nowhere"});
    ASSERT_TRUE(br::branch_create(s.git, s.r(), {"dev", "refs/remotes/origin/dev", false, true}, s.cancel));
    EXPECT_EQ(s.repo.git({"config", "branch.dev.remote"}), "origin\n");
    EXPECT_EQ(s.repo.git({"config", "branch.dev.merge"}), "refs/heads/dev\n");

    // Two remotes fetch into the same place: ambiguous.
    s.repo.git({"remote", "add", "mirror", "/elsewhere"});
    s.repo.git({"config", "remote.mirror.fetch", "+refs/heads/*:refs/remotes/origin/*"});
    auto two = br::branch_create(s.git, s.r(), {"dev2", "refs/remotes/origin/dev", false, true}, s.cancel);
    ASSERT_FALSE(two.has_value());
    EXPECT_TRUE(two.error().is<git_core::Other>());
    EXPECT_EQ(refs(s, "refs/heads/dev2"), "");
}

// In the second command the two blanks before "main" are the joining one and the one that belongs
// to the argument, which shows it was not trimmed.
TEST(BranchCreate, GitRefusalsComeBackWithGitsMessage) {
    StashRepo s;
    expect_git_failed(br::branch_create(s.git, s.r(), {"x", "no-such-rev", false, false}, s.cancel),
                      "branch -- x no-such-rev");
    // A start with blanks reaches git as it is: git refuses it.
    expect_git_failed(br::branch_create(s.git, s.r(), {"y", " main", false, false}, s.cancel), "branch -- y  main");
}

TEST(Switch, ToABranchAndDetached) {
    StashRepo s;
    s.repo.git({"branch", "topic"});
    s.repo.commit("second", "f.txt", "two\n");
    ASSERT_TRUE(br::switch_to(s.git, s.r(), br::SwitchToBranch{"topic"}, s.cancel).has_value());
    EXPECT_EQ(s.repo.git({"symbolic-ref", "HEAD"}), "refs/heads/topic\n");
    // main has two commits here, so main~1 is the first one. HEAD must hold that commit directly
    // and not a branch name.
    ASSERT_TRUE(br::switch_to(s.git, s.r(), br::SwitchDetached{"main~1"}, s.cancel).has_value());
    // symbolic-ref exits non-zero on a detached HEAD, so the exit code is read through git_result.
    EXPECT_NE(fixtures::git_result(s.repo.root(), {"symbolic-ref", "-q", "HEAD"}).code, 0);
    EXPECT_EQ(s.repo.rev("HEAD"), s.repo.rev("main~1"));
    EXPECT_EQ(br::switch_target_debug(br::SwitchToBranch{"main"}), R"(Branch { name: "main" })");
    EXPECT_EQ(br::switch_target_debug(br::SwitchDetached{"v1"}), R"(Detached { rev: "v1" })");
}

TEST(Switch, RefusedByGit) {
    StashRepo s;
    expect_git_failed(br::switch_to(s.git, s.r(), br::SwitchToBranch{"nope"}, s.cancel), "switch -- nope");
    s.repo.git({"branch", "topic"});
    // main and topic must differ in f.txt. If they agreed there, git would carry the local edit
    // across and the switch would succeed.
    s.repo.commit("second", "f.txt", "two\n");
    s.repo.write("f.txt", "local change\n");
    expect_git_failed(br::switch_to(s.git, s.r(), br::SwitchToBranch{"topic"}, s.cancel), "switch -- topic");
    EXPECT_EQ(s.repo.git({"symbolic-ref", "HEAD"}), "refs/heads/main\n");
}

TEST(BranchRenameDelete, AsGitDoesThem) {
    StashRepo s;
    s.repo.git({"branch", "old"});
    ASSERT_TRUE(br::branch_rename(s.git, s.r(), "old", "new", s.cancel).has_value());
    EXPECT_EQ(refs(s, "refs/heads/old"), "");
    // The blank before the newline is the empty upstream column of the format in refs().
    EXPECT_EQ(refs(s, "refs/heads/new"), "refs/heads/new " + s.repo.rev("main") + " \n");
    s.repo.git({"branch", "taken"});
    // -m does not overwrite an existing branch, so "taken" has to exist for this refusal.
    expect_git_failed(br::branch_rename(s.git, s.r(), "new", "taken", s.cancel), "branch -m -- new taken");

    // Merged: -d deletes. Not merged: -d refuses, -D deletes.
    ASSERT_TRUE(br::branch_delete(s.git, s.r(), "new", false, s.cancel).has_value());
    EXPECT_EQ(refs(s, "refs/heads/new"), "");
    // The new commit is on "ahead" alone. Going back to main matters twice: git will not delete
    // the branch that is checked out, and for a branch without upstream -d measures "merged"
    // against HEAD.
    s.repo.git({"switch", "-q", "-c", "ahead"});
    s.repo.commit("ahead", "f.txt", "ahead\n");
    s.repo.git({"switch", "-q", "main"});
    expect_git_failed(br::branch_delete(s.git, s.r(), "ahead", false, s.cancel), "branch -d -- ahead");
    EXPECT_NE(refs(s, "refs/heads/ahead"), "");
    ASSERT_TRUE(br::branch_delete(s.git, s.r(), "ahead", true, s.cancel).has_value());
    EXPECT_EQ(refs(s, "refs/heads/ahead"), "");
    expect_git_failed(br::branch_delete(s.git, s.r(), "never", true, s.cancel), "branch -D -- never");
}

// A name sets the upstream and nullopt removes it. The upstream is glued to its option with "=",
// which leaves the branch as the one positional argument.
TEST(SetUpstream, SetAndUnset) {
    StashRepo s;
    s.repo.git({"branch", "topic"});
    EXPECT_EQ(br::set_upstream_args("topic", "main"),
              (git_core::cli::Args{"branch", "--set-upstream-to=main", "--", "topic"}));
    ASSERT_TRUE(br::set_upstream(s.git, s.r(), "topic", std::string("main"), s.cancel).has_value());
    EXPECT_EQ(s.repo.git({"rev-parse", "--symbolic-full-name", "topic@{upstream}"}), "refs/heads/main\n");
    ASSERT_TRUE(br::set_upstream(s.git, s.r(), "topic", std::nullopt, s.cancel).has_value());
    // Without an upstream, topic@{upstream} does not resolve and rev-parse fails, which is the
    // proof that it was unset.
    EXPECT_NE(fixtures::git_result(s.repo.root(), {"rev-parse", "topic@{upstream}"}).code, 0);
    expect_git_failed(br::set_upstream(s.git, s.r(), "topic", std::string("nowhere"), s.cancel),
                      "branch --set-upstream-to=nowhere -- topic");
}

// The optional message decides the kind of tag: nullopt gives a ref straight to the commit, a text
// gives a tag object that points to it. cat-file -t tells the two apart.
TEST(Tags, LightweightAndAnnotatedCreatedAndDeleted) {
    StashRepo s;
    std::string head = s.repo.rev("HEAD");
    ASSERT_TRUE(br::tag_create(s.git, s.r(), "light", "main", std::nullopt, s.cancel).has_value());
    EXPECT_EQ(s.repo.git({"cat-file", "-t", "refs/tags/light"}), "commit\n");
    EXPECT_EQ(s.repo.rev("refs/tags/light"), head);

    std::string message = "Release\n\nwith a body line\n";
    ASSERT_TRUE(br::tag_create(s.git, s.r(), "v1", "HEAD", message, s.cancel).has_value());
    EXPECT_EQ(s.repo.git({"cat-file", "-t", "refs/tags/v1"}), "tag\n");
    // The message already ends in a newline and git adds one after each formatted entry, hence the
    // extra one.
    EXPECT_EQ(s.repo.git({"tag", "-l", "--format=%(contents)", "v1"}), message + "\n");
    // The name is taken and nothing forces it, so git refuses even though the target is the same
    // commit.
    expect_git_failed(br::tag_create(s.git, s.r(), "v1", "HEAD", std::nullopt, s.cancel), "tag -- v1 HEAD");

    // The old id: the tag object for an annotated tag, the commit for a light one.
    std::string tag_object = s.repo.git({"rev-parse", "refs/tags/v1"}).substr(0, 40);
    auto annotated = br::tag_delete(s.git, s.r(), "v1", s.cancel);
    ASSERT_TRUE(annotated.has_value()) << annotated.error().message();
    EXPECT_EQ(*annotated, tag_object);
    // Peeling the tag before reporting would give the commit id; this check keeps the two ids
    // distinct.
    EXPECT_NE(*annotated, head);
    auto light = br::tag_delete(s.git, s.r(), "light", s.cancel);
    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(*light, head);
    EXPECT_EQ(s.repo.git({"tag", "-l"}), "");

    // The tag went away just above, so a second delete has to fail and not report an old id.
    auto missing = br::tag_delete(s.git, s.r(), "light", s.cancel);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is<git_core::GitFailed>());
    // The prefix "git tag -d -- light failed: " is 28 characters long; the rest is git's own text
    // and is not pinned.
    EXPECT_EQ(missing.error().message().substr(0, 28), "git tag -d -- light failed: ");
}

}  // namespace
