// Index slices: a narrowed working-tree diff against HEAD read from a slice
// of the index answers as from the whole index, and the slice is refused
// where it could not.
#include "tests/git_core/diff/support.hpp"
#include "git_core/diff/internal.hpp"

#include <chrono>

namespace {

using namespace diff_test;

// Entries older than the index file are not racily clean: a slice is allowed.
void age_index(const fixtures::TestRepo& repo) {
    auto index = repo.root() / ".git" / "index";
    std::filesystem::last_write_time(index, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
}

TEST(DiffIndexSlice, AnswersAsTheWholeIndex) {
    fixtures::TestRepo repo;
    for (int i = 0; i < 6; ++i)
        repo.write("a/f" + std::to_string(i) + ".txt", "line\nline " + std::to_string(i) + "\n");
    repo.write("c/g.txt", "g\n");
    repo.write("run.sh", "echo\n");
    repo.write(".gitattributes", "*.gen linguist-generated\n");
    repo.write("c/x.gen", "gen\n");
    repo.commit("base");
    repo.write("a/f0.txt", "changed in the work tree\n");
    repo.write("a/f1.txt", "staged version\n");
    repo.git({"add", "a/f1.txt"});
    repo.write("a/f1.txt", "staged version, then the work tree\n");
    std::filesystem::remove(repo.root() / "a/f2.txt");
    repo.git({"rm", "-q", "c/g.txt"});
    repo.git({"mv", "a/f3.txt", "a/moved.txt"});
    repo.write("a/new.txt", "new\n");
    repo.git({"add", "-N", "a/new.txt"});
    repo.git({"update-index", "--skip-worktree", "a/f4.txt"});
    std::filesystem::remove(repo.root() / "a/f4.txt");
    repo.git({"update-index", "--chmod=+x", "run.sh"});
    repo.write("c/x.gen", "gen, longer\n");
    age_index(repo);

    auto handle = open(repo.root());
    ASSERT_TRUE(handle);
    diff::DiffTarget target = diff::WorkingTreeTarget{diff::BaseHead{}};
    auto sliced = collect(*handle, target);  // a new worker: a slice
    auto whole = collect(*handle, target);   // the same worker, its whole index loaded since
    ASSERT_TRUE(sliced.has_value() && whole.has_value());
    EXPECT_GE(sliced->files.size(), 7u);
    EXPECT_TRUE(sliced->files == whole->files);
}

TEST(DiffIndexSlice, RefusedForConflictsRacyEntriesAndOtherVersions) {
    git_core::ensure_libgit2();  // the raw open below comes before any of ours
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "base\n");
    repo.write("b.txt", "b\n");
    repo.commit("b");
    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    for (const char* f : {"a.txt", "b.txt"}) std::filesystem::last_write_time(repo.root() / f, old);
    repo.git({"update-index", "-q", "--refresh"});
    auto slice_for = [&](const std::vector<std::string>& paths) {
        git_core::git2::Repo raw;
        EXPECT_EQ(git_repository_open(raw.out(), repo.root().c_str()), 0);
        auto file = diff::read_index_file(raw.get());
        if (!file) return false;
        bool used = diff::use_index_slice(raw.get(), *file, paths);
        if (used) diff::drop_index_slice(raw.get());
        return used;
    };
    age_index(repo);
    EXPECT_TRUE(slice_for({"a.txt", "missing.txt"}));

    repo.write("a.txt", "racy\n");
    repo.git({"add", "a.txt"});
    // The entry as new as the index file: racily clean.
    std::filesystem::last_write_time(repo.root() / ".git" / "index",
                                     std::filesystem::last_write_time(repo.root() / "a.txt"));
    EXPECT_FALSE(slice_for({"a.txt"}));
    EXPECT_TRUE(slice_for({"b.txt"}));  // only the entries of the paths asked for count

    repo.git({"update-index", "--index-version", "4"});
    age_index(repo);
    EXPECT_FALSE(slice_for({"b.txt"}));
    repo.git({"update-index", "--index-version", "2"});

    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", "a.txt", "side\n");
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", "a.txt", "main\n");
    fixtures::git_result(repo.root(), {"merge", "-q", "side"});  // conflicts: fails on purpose
    age_index(repo);
    EXPECT_FALSE(slice_for({"a.txt"}));  // stages 1 to 3
    EXPECT_TRUE(slice_for({"b.txt"}));
}

}  // namespace
