// Which files libgit2 may not read whole once they grow past any size git
// writes: those of a git directory, never a work tree's file of the same name.
#include "git_core/line_files.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(LineFiles, OnlyAGitDirectorysLineFilesAreCapped) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    repo.git({"update-ref", "refs/heads/refs/x", "HEAD"});  // a branch named refs/x
    const fs::path worktree = repo.add_worktree("wt");
    repo.git({"worktree", "lock", worktree.string()});
    // Work tree files that carry the names git gives its own.
    for (const char* name : {"HEAD", "ORIG_HEAD", "refs/heads/main", "commondir", "gitdir", "locked", "sub/.git"})
        repo.write(name, "x\n");

    const fs::path git_dir = repo.root() / ".git";
    const fs::path admin = git_dir / "worktrees/wt";
    struct Case {
        fs::path file;
        bool capped;
    };
    const std::vector<Case> cases = {
        {git_dir / "HEAD", true},
        {git_dir / "ORIG_HEAD", true},
        {git_dir / "MERGE_HEAD", true},
        {git_dir / "FETCH_HEAD", false},  // a line for each ref a fetch brought
        {git_dir / "refs/heads/main", true},
        {git_dir / "refs/heads/refs/x", true},
        {git_dir / "logs/refs/heads/main", false},
        {git_dir / "logs/HEAD", false},
        {git_dir / "packed-refs", false},
        {git_dir / "config", false},
        {git_dir / "index", false},
        {git_dir / "MERGE_MSG", false},
        {admin / "HEAD", true},
        {admin / "commondir", true},
        {admin / "gitdir", true},
        {admin / "locked", true},
        {admin / "refs/bisect/bad", true},
        {worktree / ".git", true},
        {repo.root() / "HEAD", false},
        {repo.root() / "ORIG_HEAD", false},
        {repo.root() / "refs/heads/main", false},
        {repo.root() / "commondir", false},
        {repo.root() / "gitdir", false},
        {repo.root() / "locked", false},
        {repo.root() / "sub/.git", true},
    };
    for (const Case& c : cases) EXPECT_EQ(git_core::is_git_line_file(c.file), c.capped) << c.file;
}

}  // namespace
