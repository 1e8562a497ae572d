/*
 * Exercises staging, unstaging and discarding of whole paths in temporary repositories, and the
 * splitting of a path list into batches for "git clean". The command tests mostly follow one
 * cycle: build a work tree, take a snapshot of git's own view, stage, unstage, and compare with
 * that snapshot before discarding. Discard comes last because it destroys the files the earlier
 * steps need. Failure tests point the engine's git at another program and check which error comes
 * back and what text it carries.
 */
#include "git_core/cli/path_list.hpp"
#include "git_core/staging/paths.hpp"
#include "tests/git_core/staging/support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace git_core;
using namespace git_core::staging;
using staging_test::snapshot;

namespace {

using staging_test::Engine;

// With -z git ends names with NUL and does not quote them, so bytes outside ASCII arrive as they
// are on disk.
std::string ls_files(const fixtures::TestRepo& repo) { return repo.git({"ls-files", "-z"}); }

TEST(CleanBatches, CutsAtSixteenKibibytes) {
    // A path costs its length plus one, so 4,095 characters count as 4,096 and four of them make
    // 16,384. A Batch is the index of its first path and a count: {4, 1} is the fifth path alone.
    std::string p4095(4095, 'p');
    std::string huge(16384, 'h');
    struct Case {
        std::vector<std::string> paths;
        std::vector<Batch> batches;
    } cases[] = {
        {{}, {}},
        {{"a"}, {{0, 1}}},
        {{p4095, p4095, p4095, p4095, p4095}, {{0, 4}, {4, 1}}},  // four fill 16,384 exactly
        {{huge}, {{0, 1}}},
        {{"a", huge, "b"}, {{0, 1}, {1, 1}, {2, 1}}},  // the oversized path stands alone
        {{std::string(16383, 'x'), "y"}, {{0, 1}, {1, 1}}},
        {{std::string(16381, 'x'), "y"}, {{0, 2}}},  // 16,382 + 2: exactly full
    };
    for (const auto& c : cases) EXPECT_EQ(clean_batches(c.paths), c.batches) << c.paths.size() << " paths";
}

// Names that a glob, a magic pathspec or an option parser would misread,
// each with a decoy that such a misreading would also touch.
TEST(PathCommands, OddNamesAreTakenLiterally) {
    fixtures::TestRepo repo;
    repo.commit("base", "base.txt", "base\n");
    // The last two names cover bytes outside ASCII: valid UTF-8, then 0xff, which UTF-8 never
    // contains. A hex escape swallows all hex digits after it, so the character that follows must
    // not be one; here it is a dot.
    std::vector<std::string> odd{"with space.txt", "-dash.txt",  "a*b.txt",         "q?.txt",
                                 "[ab].txt",       ":colon.txt", "caf\xc3\xa9.txt", "raw\xff.bin"};
    for (std::string name : {"aXb.txt", "qz.txt", "a.txt", "colon.txt"}) repo.write(name, "decoy\n");
    for (const auto& name : odd) repo.write(name, name + "\n");
    Engine e(repo);
    // Taken once odd names and decoys exist, so both count as untracked in the state that
    // unstaging must restore.
    auto before = snapshot(repo);

    ASSERT_TRUE(stage_paths(e.git, *e.repo, odd, e.cancel));
    std::vector<std::string> staged = odd;
    staged.push_back("base.txt");
    // The index is kept in byte order, and std::string compares characters as unsigned, so the
    // name with 0xff sorts the same way in both lists.
    std::ranges::sort(staged);
    std::string expected;
    for (const auto& p : staged) expected += p + '\0';
    EXPECT_EQ(ls_files(repo), expected);

    ASSERT_TRUE(unstage_paths(e.git, *e.repo, odd, e.cancel));
    EXPECT_EQ(snapshot(repo), before);

    // The first list holds tracked paths to restore, the second untracked ones to delete. The odd
    // names are untracked again only because the unstage above succeeded.
    ASSERT_TRUE(discard_paths(e.git, *e.repo, {}, odd, e.cancel));
    for (const auto& name : odd) EXPECT_FALSE(std::filesystem::exists(repo.root() / name)) << name;
    for (std::string name : {"aXb.txt", "qz.txt", "a.txt", "colon.txt"})
        EXPECT_TRUE(std::filesystem::exists(repo.root() / name)) << name;
}

TEST(PathCommands, ModifiedDeletedAndUntrackedFolder) {
    fixtures::TestRepo repo;
    // Written before the commit so that it becomes tracked; the D line expected below depends on
    // that.
    repo.write("gone.txt", "gone\n");
    repo.commit("base", "kept.txt", "one\n");
    auto clean = snapshot(repo);
    repo.write("kept.txt", "two\n");
    std::filesystem::remove(repo.root() / "gone.txt");
    repo.write("dir/inner/x.txt", "x\n");
    repo.write("dir/y.txt", "y\n");
    Engine e(repo);
    auto before = snapshot(repo);

    // Naming the folder alone must stage both files below it, and naming a missing tracked file
    // must stage its deletion.
    ASSERT_TRUE(stage_paths(e.git, *e.repo, {"kept.txt", "gone.txt", "dir"}, e.cancel));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-status"}),
              "A\tdir/inner/x.txt\nA\tdir/y.txt\nD\tgone.txt\nM\tkept.txt\n");
    EXPECT_EQ(repo.git({"diff"}), "");

    ASSERT_TRUE(unstage_paths(e.git, *e.repo, {"kept.txt", "gone.txt", "dir"}, e.cancel));
    EXPECT_EQ(snapshot(repo), before);

    // Tracked paths return to their committed content, the deleted one included, while the
    // untracked folder goes as a whole.
    ASSERT_TRUE(discard_paths(e.git, *e.repo, {"kept.txt", "gone.txt"}, {"dir"}, e.cancel));
    EXPECT_EQ(snapshot(repo), clean);
    // Git does not report empty directories, so the snapshot would still match if only the files
    // inside had been removed.
    EXPECT_FALSE(std::filesystem::exists(repo.root() / "dir"));
}

TEST(PathCommands, UnbornBranchUnstageEmptiesTheIndex) {
    fixtures::TestRepo repo;
    // Nothing is committed, so HEAD names no commit that index entries could be restored from.
    // Unstaging has to take the entry out of the index and leave the file alone.
    repo.write("a.txt", "a\n");
    repo.write("b.txt", "b\n");
    Engine e(repo);
    ASSERT_TRUE(stage_paths(e.git, *e.repo, {"a.txt", "b.txt"}, e.cancel));
    EXPECT_EQ(repo.git({"ls-files"}), "a.txt\nb.txt\n");
    ASSERT_TRUE(unstage_paths(e.git, *e.repo, {"a.txt"}, e.cancel));
    EXPECT_EQ(repo.git({"ls-files"}), "b.txt\n");
    EXPECT_EQ(fixtures::read_file(repo.root() / "a.txt"), "a\n");
}

TEST(PathCommands, TenThousandPathsInOneGo) {
    fixtures::TestRepo repo;
    repo.commit("base", "base.txt", "base\n");
    std::vector<std::string> paths;
    // A path has 3 + 1 + 200 + 4 = 208 characters and costs 209, so 78 fit into 16,384 and 10,000
    // paths need 129 batches. That leaves room above the bound of 100 checked below.
    for (int i = 0; i < 10000; ++i) {
        // Long names so the list is far beyond any command line (and "clean" needs many batches).
        paths.push_back(fmt::format("d{:02}/{:0>200}.txt", i % 50, i));
        fixtures::write_file(repo.root() / paths.back(), "x\n");
    }
    Engine e(repo);
    auto before = snapshot(repo);
    ASSERT_TRUE(stage_paths(e.git, *e.repo, paths, e.cancel));
    // One line per path, plus base.txt.
    EXPECT_EQ(std::ranges::count(repo.git({"ls-files"}), '\n'), 10001);
    ASSERT_TRUE(unstage_paths(e.git, *e.repo, paths, e.cancel));
    EXPECT_EQ(snapshot(repo), before);
    EXPECT_GT(clean_batches(paths).size(), 100u);
    ASSERT_TRUE(discard_paths(e.git, *e.repo, {}, paths, e.cancel));
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

TEST(PathCommands, EmptyListsRunNoGit) {
    fixtures::TestRepo repo;
    repo.commit("base");
    Engine e(repo);
    e.git.set("/nonexistent/git");  // any run would fail to start
    EXPECT_TRUE(stage_paths(e.git, *e.repo, {}, e.cancel));
    EXPECT_TRUE(discard_paths(e.git, *e.repo, {}, {}, e.cancel));
    EXPECT_TRUE(unstage_paths(e.git, *e.repo, {}, e.cancel));
    // The control for the three calls above: one path is enough to make git start and fail, so
    // their success shows that no run was tried.
    auto started = stage_paths(e.git, *e.repo, {"x"}, e.cancel);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().is<GitNotStarted>());
}

TEST(PathCommands, GitRefusalIsCliFailedWithTheFiveArguments) {
    fixtures::TestRepo repo;
    repo.commit("base");
    Engine e(repo);
    auto before = snapshot(repo);
    auto r = stage_paths(e.git, *e.repo, {"missing.txt"}, e.cancel);
    ASSERT_FALSE(r);
    auto* f = r.error().as<GitFailed>();
    ASSERT_TRUE(f);
    // The paths travel on standard input, separated by NUL, so the reported command stays the same
    // however many there are.
    EXPECT_EQ(f->command, "--literal-pathspecs add -A --pathspec-from-file=- --pathspec-file-nul");
    EXPECT_EQ(f->exit_code, 128);
    EXPECT_EQ(f->message, "fatal: pathspec 'missing.txt' did not match any files\n");
    EXPECT_EQ(snapshot(repo), before);
}

// A stand-in git: the first "clean" succeeds, later ones fail; anything else
// prints on standard output, blanks on standard error and fails.
std::filesystem::path fake_git(const fixtures::TempDir& dir) {
    // The script looks for "clean" in its second argument, so one argument has to precede the
    // subcommand. The marker file "ran" carries the memory between runs: the first clean creates
    // it, later ones find it and exit with 3. It lives in the caller's directory, so a fresh
    // TempDir starts the count again.
    auto script = dir / "git";
    fixtures::write_script(script,
                           "if [ \"$2\" = clean ]; then\n"
                           "  if [ -e \"" +
                               (dir / "ran").string() +
                               "\" ]; then echo 'cannot clean' >&2; echo out; exit 3; fi\n"
                               "  touch \"" +
                               (dir / "ran").string() +
                               "\"; exit 0\n"
                               "fi\n"
                               "printf '  said on stdout  \\n\\n'; printf ' \\n\\t' >&2; exit 1\n");
    return script;
}

TEST(PathCommands, FailingSecondCleanBatchNamesItsSize) {
    fixtures::TestRepo repo;
    repo.commit("base");
    fixtures::TempDir bin;
    Engine e(repo);
    e.git.set(fake_git(bin));
    std::string p(4095, 'p');
    // Four paths of 4,095 characters fill the first batch exactly and "last" falls into a second
    // of one path. The first run succeeds, so the error must describe the second batch and not the
    // whole list.
    auto r = discard_paths(e.git, *e.repo, {}, {p, p, p, p, "last"}, e.cancel);
    ASSERT_FALSE(r);
    auto* f = r.error().as<GitFailed>();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->command, "clean -f -- (1 paths)");
    EXPECT_EQ(f->message, "cannot clean\n");  // standard error only
    EXPECT_EQ(f->exit_code, 3);
    EXPECT_EQ(r.error().message(), "git clean -f -- (1 paths) failed: cannot clean\n");
}

TEST(PathCommands, BlankErrorOutputFallsBackToStandardOutputUntrimmed) {
    fixtures::TestRepo repo;
    repo.commit("base");
    fixtures::TempDir bin;
    Engine e(repo);
    e.git.set(fake_git(bin));
    auto r = stage_paths(e.git, *e.repo, {"a"}, e.cancel);
    ASSERT_FALSE(r);
    // Standard error held only whitespace, so it counts as empty. Standard output then replaces it
    // with its leading blanks and both newlines kept.
    EXPECT_EQ(r.error().as<GitFailed>()->message, "  said on stdout  \n\n");

    // The fields used here are standard output, standard error and exit code. The byte 0xff is not
    // UTF-8 and becomes U+FFFD, encoded as ef bf bd.
    cli::GitOutput invalid{std::string("bad \xff byte"), "", 1, std::nullopt};
    auto lossy = cli::finish_with_input({"x"}, invalid);
    ASSERT_FALSE(lossy);
    EXPECT_EQ(lossy.error().as<GitFailed>()->message, "bad \xef\xbf\xbd byte");
    // Once standard error has visible text, standard output is ignored.
    cli::GitOutput spoke{"out", "err\n", 2, std::nullopt};
    EXPECT_EQ(cli::finish_with_input({"x", "y"}, spoke).error().message(), "git x y failed: err\n");
}

}  // namespace
