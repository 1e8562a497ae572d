#include "git_core/repository/repository.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <git2.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace git_core;
using fixtures::TestRepo;

namespace {

std::shared_ptr<Repository> open_ok(const std::filesystem::path& p) {
    auto r = open_repository(p);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : nullptr;
}

std::string refusal(const std::filesystem::path& p) {
    auto r = open_repository(p);
    if (r) return "opened";
    auto* invalid = r.error().as<RepoInvalid>();
    return invalid ? invalid->reason : r.error().message();
}

TEST(OpenRepository, WorkTreeSubfolderAndGitFolderGiveTheSameRoot) {
    TestRepo repo;
    repo.commit("first", "sub/dir/file.txt", "x\n");
    for (const auto& p :
         {repo.root(), repo.root() / "sub" / "dir", repo.root() / ".git", repo.root() / ".git" / "refs"}) {
        auto handle = open_ok(p);
        ASSERT_TRUE(handle) << p;
        EXPECT_EQ(handle->root(), repo.root()) << p;
        EXPECT_EQ(handle->common_dir(), repo.root() / ".git");
        EXPECT_EQ(handle->head_branch_at_open(), "main");
        EXPECT_FALSE(handle->detached_at_open());
        EXPECT_FALSE(handle->is_linked_worktree());
    }
}

TEST(OpenRepository, UnbornAndDetachedHeads) {
    TestRepo repo;
    auto unborn = open_ok(repo.root());
    ASSERT_TRUE(unborn);
    EXPECT_EQ(unborn->head_branch_at_open(), "main");
    EXPECT_FALSE(unborn->detached_at_open());
    std::string id = repo.commit("first");
    repo.git({"checkout", "-q", "--detach", id});
    auto detached = open_ok(repo.root());
    ASSERT_TRUE(detached);
    EXPECT_FALSE(detached->head_branch_at_open());
    EXPECT_TRUE(detached->detached_at_open());
}

TEST(OpenRepository, LinkedWorktree) {
    TestRepo repo;
    repo.commit("first");
    auto where = repo.add_worktree("feature");
    auto handle = open_ok(where);
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->is_linked_worktree());
    EXPECT_EQ(handle->root(), where);
    EXPECT_EQ(handle->common_dir(), repo.root() / ".git");
    EXPECT_EQ(handle->head_branch_at_open(), "feature");
}

TEST(OpenRepository, SeparateGitDirectory) {
    TestRepo repo(TestRepo::Options{.separate_git_dir = "project.git"});
    repo.commit("first");
    auto git_dir = repo.base() / "project.git";
    EXPECT_EQ(refusal(git_dir), kRefuseSeparateGitDir);
    EXPECT_EQ(refusal(git_dir / "refs"), kRefuseSeparateGitDir);

    auto through_work_tree = open_ok(repo.root());
    ASSERT_TRUE(through_work_tree);
    EXPECT_EQ(through_work_tree->root(), repo.root());
    EXPECT_EQ(through_work_tree->common_dir(), git_dir);

    fixtures::git(git_dir, {"--git-dir", git_dir.string(), "config", "core.worktree", repo.root().string()});
    auto configured = open_ok(git_dir);
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->root(), repo.root());
}

TEST(OpenRepository, BareIsRefused) {
    TestRepo bare(TestRepo::Options{.bare = true});
    EXPECT_EQ(refusal(bare.root()), kRefuseBare);
    auto r = open_repository(bare.root());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              fmt::format("the repository at {} could not be opened: bare repositories are not supported",
                          bare.root().string()));
}

TEST(OpenRepository, NothingThere) {
    fixtures::TempDir dir;
    for (const std::filesystem::path& p : {dir.path(), dir / "missing" / "folder"}) {
        auto r = open_repository(p);
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().is<RepoNotFound>()) << r.error().message();
        EXPECT_EQ(r.error().as<RepoNotFound>()->path, p);
    }
    auto nul = open_repository(std::string("/tmp/a\0b", 8));
    ASSERT_FALSE(nul);
    EXPECT_TRUE(nul.error().is<RepoInvalid>());
}

TEST(OpenRepository, WorktreeConfigExtension) {
    TestRepo repo;
    repo.commit("first");
    repo.git({"config", "core.repositoryformatversion", "1"});
    repo.git({"config", "extensions.worktreeConfig", "true"});
    repo.git({"config", "--worktree", "core.sparseCheckout", "false"});
    EXPECT_TRUE(open_ok(repo.root()));
}

TEST(OpenRepository, AnotherOwnersRepositoryIsRefusedNotMissing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the repository to another user";
    TestRepo repo;
    repo.commit("first");
    ASSERT_EQ(chown(repo.root().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((repo.root() / ".git").c_str(), 65534, 65534), 0);
    auto r = open_repository(repo.root());
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is<RepoInvalid>()) << r.error().message();
    EXPECT_NE(r.error().as<RepoInvalid>()->reason.find("safe.directory"), std::string::npos)
        << r.error().as<RepoInvalid>()->reason;
}

TEST(FolderName, NamesTheIndexTracks) {
    TestRepo repo;
    repo.write("build.gradle", "x\n");
    repo.write("dist/app.js", "x\n");
    repo.write("target", "x\n");
    repo.commit("first");
    auto handle = open_ok(repo.root());
    ASSERT_TRUE(handle);
    auto locked = handle->lock();
    git_index* index = nullptr;
    ASSERT_EQ(git_repository_index(&index, locked.raw), 0);
    EXPECT_EQ(folder_name(index, {"node_modules", "target", "dist", "build"}),
              (std::vector<std::string>{"target", "dist"}));
    git_index_free(index);
}

}  // namespace
