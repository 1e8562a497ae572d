// The labels of the two sides during a merge, a rebase, a cherry-pick and a
// revert, and the text helpers they are read with.
#include "git_core/sides/operation_sides.hpp"
#include "git_core/sides/side_labels.hpp"

#include "tests/git_core/sides/support.hpp"

#include <gtest/gtest.h>

namespace git_core::sides {
// GoogleTest finds PrintTo by argument-dependent lookup, so it must stand in the namespace of
// SideLabel and not in the unnamed one below. The kinds commit and before print alike, as hash and
// subject.
inline void PrintTo(const SideLabel& l, std::ostream* os) {
    *os << (l.kind == SideLabel::Kind::ref ? "ref " + l.name : l.hash + " " + l.subject);
}
inline void PrintTo(const OperationSides& s, std::ostream* os) {
    *os << "ours ";
    PrintTo(s.ours, os);
    *os << ", theirs ";
    PrintTo(s.theirs, os);
}
}  // namespace git_core::sides

namespace {

using conflicts_test::Stopped;
namespace sd = git_core::sides;

using Sides = std::optional<sd::OperationSides>;

// Asks again on each call, so a test can change the repository and compare anew. An error also
// comes back as nullopt, but it has marked the test failed by then; without such a failure nullopt
// means that no sides were found.
Sides sides_of(const Stopped& s) {
    auto r = sd::operation_sides(s.r());
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? *r : std::nullopt;
}

sd::SideLabel ref(const std::string& name) { return {sd::SideLabel::Kind::ref, name, "", ""}; }
// The text "before" selects the kind before, and other text gives commit. The name stays empty, as
// hash and subject stay empty in ref().
sd::SideLabel commit(const std::string& kind, const std::string& hash, const std::string& subject) {
    return {kind == "before" ? sd::SideLabel::Kind::before : sd::SideLabel::Kind::commit, "", hash, subject};
}
// Wrapped in the optional so that it compares directly with the result of sides_of.
Sides pair(sd::SideLabel ours, sd::SideLabel theirs) { return sd::OperationSides{std::move(ours), std::move(theirs)}; }

TEST(OperationSides, MergeOfALocalBranch) {
    Stopped s("merge");
    EXPECT_EQ(sides_of(s), pair(ref("main"), ref("side")));
    // MERGE_HEAD still holds the old commit while the branch now points at main, so the name would
    // be wrong for what is being merged.
    s.repo.git({"branch", "-f", "side", "main"});  // side moved on: the merged commit itself
    EXPECT_EQ(sides_of(s), pair(ref("main"), commit("commit", s.side, "side change")));
}

TEST(OperationSides, CherryPickRevertAndNone) {
    Stopped pick("cherry-pick");
    // The branch side still points at the picked commit and was given by name, yet the label is
    // the commit: a cherry-pick takes one change, not a branch.
    EXPECT_EQ(sides_of(pick), pair(ref("main"), commit("commit", pick.side, "side change")));
    pick.repo.git({"cherry-pick", "--abort"});
    EXPECT_EQ(sides_of(pick), std::nullopt);

    Stopped detached("merge");
    detached.repo.git({"merge", "--abort"});
    detached.repo.git({"switch", "-q", "--detach", "main"});
    std::string head = detached.repo.rev("HEAD");
    std::string later = detached.repo.commit("later", "a.txt", "later\n");
    // Reverting head would turn a.txt from "main" back to "base", but the later commit changed the
    // same line, so git stops. Their side is the state before the reverted commit, hence the kind
    // before; ours is a commit because HEAD is detached.
    ASSERT_EQ(fixtures::git_result(detached.repo.root(), {"revert", "--no-edit", head}).code, 1);
    EXPECT_EQ(sides_of(detached), pair(commit("commit", later, "later"), commit("before", head, "main change")));
}

TEST(OperationSides, RebaseOfABranchOntoABranch) {
    Stopped s("merge");
    s.repo.git({"merge", "--abort"});
    s.repo.git({"switch", "-q", "side"});
    ASSERT_EQ(fixtures::git_result(s.repo.root(), {"rebase", "main"}).code, 1);
    // During a rebase HEAD stands on the new base, so ours is main and theirs is the branch being
    // replayed, although side was checked out when it began.
    EXPECT_EQ(sides_of(s), pair(ref("main"), ref("side")));
}

TEST(OperationSides, DetachedRebaseOntoACommitId) {
    Stopped s("merge");
    s.repo.git({"merge", "--abort"});
    std::string onto = s.repo.rev("main");
    s.repo.git({"switch", "-q", "--detach", "side"});
    s.repo.git({"branch", "release", onto});
    s.repo.git({"update-ref", "refs/remotes/origin/release", onto});
    // Git is given an id and starts from a detached HEAD, so neither side has a branch name saved.
    // Main, release and origin/release all point at onto; the steps below take them away one by
    // one.
    ASSERT_EQ(fixtures::git_result(s.repo.root(), {"rebase", onto}).code, 1);
    // No rebase start names a branch: a local branch there, the smallest name.
    EXPECT_EQ(sides_of(s), pair(ref("main"), commit("commit", s.side, "side change")));
    // With main moved off, release is the local branch left at onto.
    s.repo.git({"branch", "-f", "main", "side"});
    EXPECT_EQ(sides_of(s), pair(ref("release"), commit("commit", s.side, "side change")));
    // A remote-tracking branch serves once no local branch points there.
    s.repo.git({"branch", "-D", "release"});
    EXPECT_EQ(sides_of(s), pair(ref("origin/release"), commit("commit", s.side, "side change")));
    // With no ref left at onto, the label falls back to the commit itself.
    s.repo.git({"update-ref", "-d", "refs/remotes/origin/release"});
    EXPECT_EQ(sides_of(s), pair(commit("commit", onto, "main change"), commit("commit", s.side, "side change")));
}

TEST(SideLabels, RemoteUrlsAsMergeMessagesShowThem) {
    struct Case {
        std::string url, shown;
    };
    // Credentials, trailing slashes and a final ".git" go, so "/srv/repo.git//" becomes
    // "/srv/repo". An @ in the path is kept, as in "a@b", and "user@host" stays whole because it
    // has neither a scheme nor a colon.
    for (const auto& c : std::vector<Case>{{"https://user:pw@host.example/repo.git/", "https://host.example/repo"},
                                           {"https://host.example/a@b", "https://host.example/a@b"},
                                           {"git@host.example:team/repo.git", "host.example:team/repo"},
                                           {"/srv/repo.git//", "/srv/repo"},
                                           {"user@host", "user@host"}})
        EXPECT_EQ(sd::normalise_remote_url(c.url), c.shown) << c.url;
}

TEST(SideLabels, QuotedNames) {
    using Named = std::optional<std::pair<std::string, std::string>>;
    EXPECT_EQ(sd::quoted_name("Merge branch 'dev' into main", "Merge branch '"), (Named{{"dev", " into main"}}));
    // The quote inside the name must not end it: stopping at the first one would give "it" with
    // the rest "s' of url".
    EXPECT_EQ(sd::quoted_name("Merge branch 'it's' of url", "Merge branch '"), (Named{{"it's", " of url"}}));
    EXPECT_EQ(sd::quoted_name("Merge branch 'dev'", "Merge branch '"), (Named{{"dev", ""}}));
    EXPECT_EQ(sd::quoted_name("Merge branch 'dev", "Merge branch '"), std::nullopt);
    EXPECT_EQ(sd::quoted_name("Merge tag 'v1'", "Merge branch '"), std::nullopt);
}

TEST(SideLabels, StateFilesWithCrlfAndOctopus) {
    Stopped s("merge");
    std::filesystem::path head = s.repo.root() / ".git/MERGE_HEAD";
    // One id remains once the carriage return and the blank line are dropped, so the label is the
    // same as for the file git wrote.
    fixtures::write_file(head, s.side + "\r\n\n");
    EXPECT_EQ(sides_of(s), pair(ref("main"), ref("side")));
    // Two ids make an octopus merge. It has no single other side, so no pair of labels is given.
    fixtures::write_file(head, s.side + "\n" + s.repo.rev("main") + "\n");
    EXPECT_EQ(sides_of(s), std::nullopt);
}

}  // namespace
