// The worktree listing against git worktree list --porcelain.
#include "git_core/worktrees/worktrees.hpp"
#include "git_core/worktrees/main_worktree.hpp"
#include "git_core/walk/ref_files.hpp"

#include "tests/fixtures/fixtures.hpp"
#include "tests/git_core/worktrees/worktree_porcelain.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using git_core::worktrees::Worktree;

// Opens the repository anew on each call, so a listing shows the state on disk at that moment.
std::vector<Worktree> listed(const fs::path& folder) {
    auto handle = git_core::open_repository(folder);
    EXPECT_TRUE(handle.has_value());
    git_core::cli::ReadCancelFlag cancel{false};
    auto rows = git_core::worktrees::list(**handle, cancel);
    // The message is built only when the check fails, so `error()` is not asked of a successful
    // result.
    EXPECT_TRUE(rows.has_value()) << rows.error().message();
    return rows.value_or(std::vector<Worktree>{});
}

void expect_same_as_git(const fs::path& folder) { worktree_test::expect_listing_matches_git(listed(folder), folder); }

TEST(Worktrees, OnlyTheMainWorktree) {
    fixtures::TestRepo repo;
    repo.commit("base");
    auto rows = listed(repo.root());
    ASSERT_EQ(rows.size(), 1u);
    // The main worktree has no name; only linked ones carry one.
    EXPECT_FALSE(rows[0].name.has_value());
    expect_same_as_git(repo.root());
}

TEST(Worktrees, LinkedLockedDetachedAndGone) {
    fixtures::TestRepo repo;
    repo.commit("base");
    repo.commit("two");
    repo.add_worktree("b");
    repo.add_worktree("a9");
    // Added after b and a9, so the order of creation differs from the order of names checked
    // below.
    fs::path a10 = repo.add_worktree("a10");
    repo.git({"worktree", "lock", "--reason", "moved to a stick", "a9"});
    // HEAD~1 needs the second commit made above, and it gives this worktree a head unlike that of
    // the others.
    fixtures::git(a10, {"checkout", "-q", "--detach", "HEAD~1"});
    fs::path gone = repo.add_worktree("gone");
    // Only the folder goes; git's record of the worktree stays, which is what makes it prunable.
    fs::remove_all(gone);
    // A branch that no worktree has checked out must add no row.
    repo.git({"branch", "-q", "unborn-later"});

    expect_same_as_git(repo.root());
    expect_same_as_git(repo.base() / "b");  // listed from a linked worktree too

    auto rows = listed(repo.root());
    std::vector<std::string> names;
    for (const auto& w : rows) names.push_back(w.name.value_or("(main)"));
    // Names are ordered character by character, not as numbers: a10 stands before a9 because '1'
    // is below '9'. The indexes used below rest on this order.
    EXPECT_EQ(names, (std::vector<std::string>{"(main)", "a10", "a9", "b", "gone"}));
    EXPECT_EQ(rows[2].lock_reason, "moved to a stick");
    EXPECT_FALSE(rows[2].prunable);
    EXPECT_TRUE(rows[4].prunable);
    EXPECT_EQ(rows[1].head, repo.rev("HEAD~1"));
}

TEST(Worktrees, HeadFileForms) {
    fixtures::TestRepo repo;
    std::string id = repo.commit("base");
    repo.git({"branch", "packed-only"});
    repo.git({"pack-refs", "--all"});
    // From here main's packed line holds `id` and its loose file `two`, so a reader that prefers
    // the packed line fails the first case.
    std::string two = repo.commit("two");  // main loose over its packed line
    fixtures::write_file(repo.root() / ".git/refs/heads/sym", "ref: refs/heads/packed-only\n");
    auto handle = git_core::open_repository(repo.root());
    // The lock is kept to the end of the test, since every head_of call below uses its raw
    // repository.
    auto locked = (*handle)->lock();
    auto files = git_core::refs::RefFiles::read(locked.raw);
    ASSERT_TRUE(files.has_value());
    struct Case {
        std::string content;
        std::optional<std::string> head, branch;
        bool detached;
    };
    // The space after "ref:" may be missing. A branch that does not exist yet keeps its name but
    // has no head. Through the symbolic sym the head is that of packed-only, while the branch
    // reported stays sym, the one HEAD names.
    std::vector<Case> cases = {
        {"ref: refs/heads/main\n", two, "main", false},
        {"ref:refs/heads/topic\n", std::nullopt, "topic", false},
        {"ref: refs/heads/packed-only\n", id, "packed-only", false},
        {"ref: refs/heads/sym\n", id, "sym", false},
        {id + "\n", id, std::nullopt, true},
    };
    // Read by libgit2 alone, and from the reference files already read.
    const std::vector<const git_core::refs::RefFiles*> readers = {nullptr, &*files};
    for (const auto* read : readers) {
        for (const auto& c : cases) {
            // Written beside the repository rather than in its .git folder, so the repository's
            // own HEAD stays as it was.
            fixtures::write_file(repo.base() / "HEAD", c.content);
            auto head = git_core::worktrees::head_of(locked.raw, repo.base() / "HEAD", read);
            ASSERT_TRUE(head.has_value()) << c.content;
            EXPECT_EQ(head->head, c.head) << c.content;
            EXPECT_EQ(head->branch, c.branch) << c.content;
            EXPECT_EQ(head->detached, c.detached) << c.content;
        }
        // A name that git does not allow is an error, unlike the valid but missing topic above.
        fixtures::write_file(repo.base() / "HEAD", "ref: refs/heads/a..b\n");
        EXPECT_FALSE(git_core::worktrees::head_of(locked.raw, repo.base() / "HEAD", read).has_value());
        fixtures::write_file(repo.base() / "HEAD", "garbage\n");
        auto bad = git_core::worktrees::head_of(locked.raw, repo.base() / "HEAD", read);
        ASSERT_FALSE(bad.has_value());
        EXPECT_NE(bad.error().message().find("holds neither a ref nor a hash"), std::string::npos);
    }
}

TEST(Worktrees, MainWorktreeRoot) {
    fixtures::TempDir dir;
    fs::create_directories(dir / "plain/.git");
    // A .git folder with no config file in it belongs to the folder around it.
    EXPECT_EQ(git_core::worktrees::main_worktree_root(dir / "plain/.git"), dir / "plain");
    fixtures::write_file(dir / "bare.git/config", "[core]\n\tbare = true\n");
    // With core.bare set, the git folder is its own root.
    EXPECT_EQ(git_core::worktrees::main_worktree_root(dir / "bare.git"), dir / "bare.git");
    // Without the name .git and without a config, the folder itself is the answer, and the
    // trailing slash is dropped.
    EXPECT_EQ(git_core::worktrees::main_worktree_root(dir / "odd/"), dir / "odd");
}

}  // namespace
