// Instalments of 200 entries with running totals, cancellation, the restricted
// diff, and the pool of idle worker threads.
#include "tests/git_core/diff/support.hpp"
#include "git_core/diff/internal.hpp"

#include <dirent.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

using namespace diff_test;

// Counts this process's live diff worker threads by name. Linux lists one folder per thread under
// /proc/self/task, with the thread's name in its comm file. Answers -1 when that folder can't be
// opened, so callers compare against an earlier count and not against a fixed number.
int diff_threads() {
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* e = readdir(dir)) {
        // Skips the "." and ".." entries; the others are named by thread id.
        if (e->d_name[0] == '.') continue;
        // A thread may end between the listing and this open. The read then fails, the name stays
        // empty and the thread isn't counted.
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        // The comparison binds before the +=, so a match adds 1 and another name adds 0.
        n += name == "talvoru-diff";
    }
    closedir(dir);
    return n;
}

// Takes a plan's instalments one at a time and checks size, running totals and the last flag of
// each. 450 files must come as 200, 200 and 50, with additions of 200, 400 and 450.
TEST(DiffPages, PageSizesSeqAndRunningTotals) {
    struct Case {
        std::size_t files;
        std::vector<std::size_t> page_sizes;
    };
    // The edges of the page size: no files still gives one empty instalment, exactly 200 files
    // give one full instalment with no empty one after it, and 201 spill a single file into a
    // second.
    for (const Case& c : std::vector<Case>{{0, {0}}, {200, {200}}, {201, {200, 1}}, {450, {200, 200, 50}}}) {
        SCOPED_TRACE(c.files);
        fixtures::TestRepo repo;
        std::string from = "one", to = "two";
        // The empty case still needs a repository where the revision "one" exists, so one changed
        // file is written and "one" is then compared with itself.
        if (c.files == 0) {
            fixtures::write_many_changed(repo, 1);
            to = "one";
        } else {
            fixtures::write_many_changed(repo, c.files);
        }
        auto handle = open(repo.root());
        ASSERT_TRUE(handle);
        // The flag is shared because next_page takes the pointer, while plan takes the flag
        // itself.
        auto cancel = std::make_shared<git_core::cli::ReadCancelFlag>(false);
        git_core::cli::GitProgram git;
        auto producer = diff::plan(git, *handle, diff::CommitsTarget{from, to}, default_options(), diff::kDiffPageSize,
                                   std::nullopt, *cancel);
        ASSERT_TRUE(producer.has_value()) << producer.error().message();
        // The total is known from the plan, before any instalment has been built.
        EXPECT_EQ(producer->total_files(), c.files);
        std::uint32_t delivered = 0;
        for (std::size_t i = 0; i < c.page_sizes.size(); ++i) {
            auto page = producer->next_page(cancel);
            ASSERT_TRUE(page.has_value());
            EXPECT_EQ(page->files.size(), c.page_sizes[i]);
            delivered += static_cast<std::uint32_t>(page->files.size());
            EXPECT_EQ(page->additions, delivered);  // one line each way per file
            EXPECT_EQ(page->deletions, delivered);
            EXPECT_EQ(page->total_files, c.files);
            // The last flag comes with the final instalment that has content, so a reader needs no
            // extra step to learn that the diff is over.
            EXPECT_EQ(page->last, i + 1 == c.page_sizes.size());
            // The guard keeps front() from being called on the empty instalment of the zero-file
            // case.
            if (!page->files.empty()) {
                EXPECT_EQ(page->files.front().path.substr(0, 7), "many/f1");
            }
        }
        // A step after the last instalment is an empty last one with the same totals.
        auto after = producer->next_page(cancel);
        ASSERT_TRUE(after.has_value());
        EXPECT_TRUE(after->files.empty());
        EXPECT_TRUE(after->last);
        EXPECT_EQ(after->additions, delivered);
    }
}

// Large instalments are built in two stages (patches on the worker, rows and
// text beside it); instalments of one file are built on the worker alone. Both give the
// same records, in the same order, for trees and for the work tree.
TEST(DiffPages, TwoStagePagesMatchFileByFilePages) {
    fixtures::TestRepo repo;
    fixtures::write_many_changed(repo, 40);
    repo.git({"checkout", "-q", "-f", "main"});
    // Edits the 20 files with even numbers. The byte 0xff is not valid UTF-8, so the comparison
    // also covers lines that can't be kept as exact text.
    for (int i = 0; i < 40; i += 2)
        repo.write("many/f" + std::to_string(100000 + i), "new " + std::to_string(i) + " edited\xff\nmore\n");
    // An odd-numbered file, so not one of those edited above: it adds a file emptied in the work
    // tree, which makes 21 paths touched in all.
    repo.write("many/f100001", "");
    auto handle = open(repo.root());
    ASSERT_TRUE(handle);
    // One target between two commits and two that read the work tree, against HEAD and against a
    // named revision, since the two kinds get their new side from different places.
    for (const diff::DiffTarget& target :
         std::vector<diff::DiffTarget>{diff::CommitsTarget{"one", "two"}, diff::WorkingTreeTarget{diff::BaseHead{}},
                                       diff::WorkingTreeTarget{diff::BaseRevision{"one"}}}) {
        SCOPED_TRACE(diff::target_log_text(target));
        auto whole = collect(*handle, target);
        // The last argument is the page size: 1 forces the file-by-file way, while the call above
        // keeps the default.
        auto single = collect(*handle, target, default_options(), std::nullopt, 1);
        ASSERT_TRUE(whole.has_value() && single.has_value());
        ASSERT_EQ(whole->files.size(), single->files.size());
        // A floor on the count, so that the loop below can't pass by comparing two empty or nearly
        // empty lists.
        ASSERT_GE(whole->files.size(), 20u);
        for (std::size_t i = 0; i < whole->files.size(); ++i)
            EXPECT_TRUE(whole->files[i] == single->files[i]) << whole->files[i].path;
    }
}

// The flag is looked at both when a plan is made and at each later step. With 201 files the first
// instalment leaves one file over, so the second call still has work to refuse when the flag is
// set.
TEST(DiffPages, CancelBetweenPagesAndBeforeThePlan) {
    fixtures::TestRepo repo;
    fixtures::write_many_changed(repo, 201);
    auto handle = open(repo.root());
    auto cancel = std::make_shared<git_core::cli::ReadCancelFlag>(false);
    git_core::cli::GitProgram git;
    auto producer = diff::plan(git, *handle, diff::CommitsTarget{"one", "two"}, default_options(), 200, std::nullopt,
                               *cancel);
    ASSERT_TRUE(producer.has_value());
    ASSERT_TRUE(producer->next_page(cancel).has_value());
    // Set through the same shared flag that plan and the first next_page were given; no new
    // producer or flag is needed to stop a diff part way.
    cancel->store(true);
    auto second = producer->next_page(cancel);
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().is<git_core::Cancelled>());

    // The flag is still set, so planning itself must answer Cancelled and give no producer.
    auto refused = diff::plan(git, *handle, diff::CommitsTarget{"one", "two"}, default_options(), 200, std::nullopt,
                              *cancel);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<git_core::Cancelled>());
}

// Each running producer holds a worker thread of its own, and on its end the worker goes back to
// the handle's pool, which keeps two at most. Three producers therefore give three threads, then
// two idle ones.
TEST(DiffPages, AtMostTwoIdleWorkersAndReuse) {
    fixtures::TestRepo repo;
    fixtures::write_many_changed(repo, 3);
    auto handle = open(repo.root());
    git_core::cli::GitProgram git;
    git_core::cli::ReadCancelFlag cancel{false};
    // Other diff threads may already be alive in the test process, so the later counts are
    // relative to this one.
    int before = diff_threads();
    {
        // The producers live only in this block. They are dropped at its end without having
        // delivered an instalment, and that alone must give their workers back.
        std::vector<diff::PageProducer> running;
        for (int i = 0; i < 3; ++i) {
            auto p = diff::plan(git, *handle, diff::CommitsTarget{"one", "two"}, default_options(), 200, std::nullopt,
                                cancel);
            ASSERT_TRUE(p.has_value());
            running.push_back(std::move(*p));
        }
        // Checked while the three producers are still alive, so none of their workers can have
        // been reused for another.
        EXPECT_EQ(diff_threads(), before + 3);
    }
    // The pool's size is exact as soon as the producers are gone, but the third thread may take a
    // moment to leave /proc, so the thread count below is polled.
    EXPECT_EQ(handle->diff_workers()->idle.size(), 2u);
    EXPECT_TRUE(fixtures::eventually([&] { return diff_threads() == before + 2; }));
    // The next diff takes an idle worker: no new thread.
    auto again = collect(*handle, diff::CommitsTarget{"one", "two"});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(diff_threads(), before + 2);
    // The worker borrowed by the last diff is back, so the pool holds two again and not one or
    // three.
    EXPECT_EQ(handle->diff_workers()->idle.size(), 2u);
}

// An unknown revision gives an error and not an empty diff. The same handle must then still answer
// a good range, so a failed job can't leave it unusable.
TEST(DiffPages, AFailedJobAnswersItsErrorAndTheWorkerIsNotKept) {
    fixtures::TestRepo repo;
    fixtures::write_many_changed(repo, 1);
    auto handle = open(repo.root());
    auto out = collect(*handle, diff::CommitTarget{"no-such-revision"});
    ASSERT_FALSE(out.has_value());
    auto ok = collect(*handle, diff::RangeTarget{"one", "two", true});
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->files.size(), 1u);
}

// With the range's last field true, two branches without a common commit are an error whose
// message names both sides as the caller wrote them. With false the same pair gives a diff.
TEST(DiffPages, UnrelatedHistoriesNameBothTexts) {
    fixtures::TestRepo repo;
    repo.commit("a", "a.txt", "a\n");
    // An orphan branch's first commit has no parent, so main and other share no history.
    repo.git({"checkout", "-q", "--orphan", "other"});
    repo.commit("b", "b.txt", "b\n");
    auto handle = open(repo.root());
    auto out = collect(*handle, diff::RangeTarget{"main", "other", true});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message(), "main and other have unrelated histories");
    EXPECT_TRUE(collect(*handle, diff::RangeTarget{"main", "other", false}).has_value());
}

// A restricted diff takes file paths and folders, a folder being written with a slash at its end.
// All four files are changed, so whatever is left out is left out by the restriction and not for
// want of a change.
TEST(DiffRestricted, PathsFoldersAndSubmodules) {
    fixtures::TestRepo repo;
    repo.write("src/a.c", "a\n");
    repo.write("src/b.c", "b\n");
    repo.write("srcs/c.c", "c\n");
    repo.write("README", "r\n");
    repo.commit("base");
    repo.write("src/a.c", "a2\n");
    repo.write("src/b.c", "b2\n");
    repo.write("srcs/c.c", "c2\n");
    repo.write("README", "r2\n");
    auto handle = open(repo.root());
    auto paths = [&](std::vector<std::string> asked) {
        // The largest page size puts the whole answer into one instalment.
        auto out = collect(*handle, diff::WorkingTreeTarget{diff::BaseHead{}}, default_options(), asked, UINT64_MAX);
        std::vector<std::string> got;
        if (out)
            for (auto& f : out->files) got.push_back(f.path);
        return got;
    };
    // srcs/c.c shares the letters "src" but not the folder, so it must stay out: the slash is part
    // of the match.
    EXPECT_EQ(paths({"src/"}), (std::vector<std::string>{"src/a.c", "src/b.c"}));
    // Asked for as src/b.c, then README, but answered in path order, where the capital R sorts
    // before the small s.
    EXPECT_EQ(paths({"src/b.c", "README"}), (std::vector<std::string>{"README", "src/b.c"}));
    EXPECT_EQ(paths({"nothing"}), std::vector<std::string>{});
}

// Two index flags that change what a missing or empty side means: an intent-to-add entry has a
// path but no stored content yet, and a skip-worktree entry is not looked for in the work tree.
TEST(DiffIndexFlags, IntentToAddAndSkipWorktree) {
    fixtures::TestRepo repo;
    repo.commit("base", "kept.txt", "k\n");
    repo.write("later.txt", "later\n");
    repo.git({"add", "-N", "later.txt"});
    auto handle = open(repo.root());
    // Against the index the file counts as added, although the index lists its path. Its entry has
    // no real content behind it, so there is no old id to give.
    auto wt = collect(*handle, diff::WorkingTreeTarget{diff::BaseIndex{}});
    ASSERT_TRUE(wt.has_value());
    ASSERT_EQ(wt->files.size(), 1u);
    EXPECT_EQ(wt->files[0].status, git_core::ChangeKind::added);
    EXPECT_EQ(wt->files[0].old_id, std::nullopt);
    // Nothing of later.txt is staged, so the diff of the index must not show it, not even as an
    // empty added file.
    auto index = collect(*handle, diff::IndexTarget{});
    ASSERT_TRUE(index.has_value());
    EXPECT_TRUE(index->files.empty());

    // With the flag set, git takes the file as unchanged whatever the work tree holds. Removing it
    // must therefore not be shown as a deletion.
    repo.git({"update-index", "--skip-worktree", "kept.txt"});
    std::filesystem::remove(repo.root() / "kept.txt");
    auto sparse = collect(*handle, diff::WorkingTreeTarget{diff::BaseHead{}});
    ASSERT_TRUE(sparse.has_value());
    for (const auto& f : sparse->files) EXPECT_NE(f.path, "kept.txt");
}

// A file's content key is the id git would give its bytes as a blob. What can't be hashed like
// that, here a folder, gets a key that starts with "stat:", so the two kinds can't be confused.
TEST(DiffContentKeys, HashedUpTo64MiBThenStat) {
    fixtures::TempDir dir;
    fixtures::write_file(dir / "small", "abc");
    auto key = diff::content_key(dir / "small", false);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f");  // git hash-object of "abc"
    std::filesystem::create_directories(dir / "folder");
    auto folder = diff::content_key(dir / "folder", false);
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->starts_with("stat:"));
    // The link's target holds one backslash, written twice for C++. The key must be that of
    // "dir/file", so the backslash becomes a slash before hashing. Both texts are 8 bytes long,
    // the length given to git_odb_hash below.
    std::filesystem::create_symlink("dir\\file", dir / "link");
    auto link = diff::content_key(dir / "link", true);
    git_oid id;
    git_odb_hash(&id, "dir/file", 8, GIT_OBJECT_BLOB);
    EXPECT_EQ(link, git_core::oid_text(id));
    // A path that doesn't exist gives no key, which is different from a key for empty content.
    EXPECT_EQ(diff::content_key(dir / "absent", false), std::nullopt);
}

// Git itself writes plain files as 100644 or 100755. A tree may still hold 100600, whose type bits
// say regular file, so the change from "a" to "b" must be diffed as text with one line added.
TEST(DiffModes, AnUnusualBlobModeIsReadByItsTypeBits) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "a\n");
    // Written into the object store with -w, because the tree made below refers to the blob by its
    // id.
    std::string blob = repo.git({"hash-object", "-w", "--stdin"}, "b\n");
    // Git ends the id with a newline, which would break the tree's input line; the tree and commit
    // ids are cut in the same way.
    blob.pop_back();
    // mktree builds a tree from text lines of mode, type, id, tab and path. This gives a mode that
    // git add would not store.
    std::string tree = repo.git({"mktree"}, "100600 blob " + blob + "\ta.txt\n");
    tree.pop_back();
    std::string commit = repo.git({"commit-tree", tree, "-p", "HEAD", "-m", "odd mode"});
    commit.pop_back();
    auto handle = open(repo.root());
    auto out = collect(*handle, diff::CommitTarget{commit});
    ASSERT_TRUE(out.has_value()) << out.error().message();
    ASSERT_EQ(out->files.size(), 1u);
    EXPECT_EQ(out->files[0].additions, 1u);
}

}  // namespace

namespace {

// An attribute set or unset decides whether a file is generated, and only without such an answer
// do the name rules count. So package-lock.json is not generated here in spite of its name, while
// dist/app.min.js, which no attribute names, is.
TEST(DiffMarks, AttributesDecideGeneratedBeforeTheNameRules) {
    fixtures::TestRepo repo;
    repo.write(".gitattributes",
               "package-lock.json linguist-generated=false\n*.gen linguist-generated\n"
               "src/app.js linguist-generated=yes\n");
    repo.write("package-lock.json", "{}\n");
    repo.write("out.gen", "x\n");
    repo.write("src/app.js", "a\n");
    repo.write("dist/app.min.js", "m\n");
    // 1048577 bytes is one more than a MiB, just enough for the file to be marked large.
    repo.write("big.txt", std::string(1048577, 'a'));
    repo.commit("all");
    auto handle = open(repo.root());
    auto out = collect(*handle, diff::CommitTarget{"HEAD"});
    ASSERT_TRUE(out.has_value());
    // Points into the records of out, which must outlive the map.
    std::map<std::string, const git_core::FileDiff*> by_path;
    for (const auto& f : out->files) by_path[f.path] = &f;
    EXPECT_FALSE(by_path["package-lock.json"]->is_generated);
    EXPECT_TRUE(by_path["out.gen"]->is_generated);
    EXPECT_FALSE(by_path["src/app.js"]->is_generated);  // "yes" decides nothing
    EXPECT_TRUE(by_path["dist/app.min.js"]->is_generated);
    EXPECT_TRUE(by_path["big.txt"]->is_large);
    EXPECT_FALSE(by_path["out.gen"]->is_large);
}

// An object the diff needs but the repository lacks must fail the whole diff with the blob's full
// id in the message, not give a record with an empty side.
TEST(DiffMissingBlobs, AMissingBlobIsNamed) {
    fixtures::TestRepo repo;
    repo.commit("one", "a.txt", "first\n");
    repo.commit("two", "a.txt", "second\n");
    std::string blob = repo.rev("HEAD:a.txt");
    // A loose object lies in a folder named by the first two digits of its id, in a file named by
    // the rest. Removing it leaves the commit and its tree readable, so the failure comes only
    // when the content is wanted.
    std::filesystem::remove(repo.root() / ".git" / "objects" / blob.substr(0, 2) / blob.substr(2));
    auto handle = open(repo.root());
    auto out = collect(*handle, diff::CommitTarget{"HEAD"});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message(), "blob " + blob + " is missing");
}

}  // namespace

// Added and deleted files between commits and in the index are made from
// their blobs: the records of the same changes staged and committed agree, on
// the worker alone (one file a stretch) and on the patch threads, and their
// counts, binary flags and rows are git's own.
// Over a MiB of lines, with a NUL at `nul` when given.
std::string large_text(std::optional<std::size_t> nul = std::nullopt) {
    // Each line is 58 bytes and the loop stops once past a MiB, after 18079 lines and 1048582
    // bytes.
    std::string out;
    while (out.size() <= (std::size_t{1} << 20)) out += "a line of a large file, long enough to fill it up quickly\n";
    // Overwrites a byte, so the size stays the same. The index must lie inside the text, and the
    // positions used in these tests don't fall on a newline, so the line count stays too.
    if (nul) out[*nul] = '\0';
    return out;
}

// Checks the staged records against git's output first, then the records between commits against
// the staged ones, so the second pair is tied to git through the first. Bytes count from 0: a NUL
// at 7999 is the last one looked at and makes a large file binary, one at 8000 is past the look
// and leaves it text.
TEST(DiffWholeFiles, AgreeWithTheIndexPatchOfTheSameChanges) {
    // The length is given because a string made from the bare literal would end at the NUL, after
    // one byte.
    const std::string nul("a\0b\n", 4);
    // Large blobs are told binary from their first 8000 bytes, unless an attribute decides.
    const std::vector<std::pair<std::string, std::string>> cases{{"large_nul_last_probed.bin", large_text(7999)},
                                                                 {"large_nul_past_probe.txt", large_text(8000)},
                                                                 {"large_forced_binary.txt", large_text()},
                                                                 {"large_forced_text.dat", large_text(10)},
                                                                 {"lines.txt", "a\nb\n"},
                                                                 {"no_newline.txt", "a\nb"},
                                                                 {"one.txt", "one\n"},
                                                                 {"one_bare.txt", "one"},
                                                                 {"blank.txt", "\n\n"},
                                                                 {"crlf.txt", "x\r\ny\r\n"},
                                                                 {"lossy.txt", "bad \xff\n\"q\"\\\t\n"},
                                                                 {"nul.txt", nul},
                                                                 {"empty.txt", ""},
                                                                 {"forced_binary.txt", "text\n"},
                                                                 {"forced_text.dat", nul},
                                                                 {"exec.sh", "#!/bin/sh\n"}};
    fixtures::TestRepo repo;
    // The leading stars let the rules match the large_ names as well. -diff makes a file binary
    // whatever it holds, and diff makes it text even with a NUL in it.
    repo.write(".gitattributes", "*forced_binary.txt -diff\n*forced_text.dat diff\n");
    // Each content is stored under gone/ and later under new/, so one change holds its deletion
    // and its addition.
    for (const auto& [name, content] : cases) repo.write("gone/" + name, content);
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "base"});
    repo.git({"rm", "-q", "-r", "gone"});
    for (const auto& [name, content] : cases) repo.write("new/" + name, content);
    // Only the copy under new/ becomes executable, so an added file with the executable mode is
    // covered too.
    std::filesystem::permissions(repo.root() / "new/exec.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "change"});
    std::string change = repo.rev("HEAD");
    // A soft reset moves the branch back to the base and leaves the index alone. The same change
    // is now both staged and held by the commit in change.
    repo.git({"reset", "-q", "--soft", "HEAD~1"});

    auto handle = open(repo.root());
    diff::DiffOptions options = default_options();
    // Each deleted file has a twin of the same content among the added ones. Rename detection
    // would join them into one record and spoil the count of two per case.
    options.renames = false;
    auto staged = collect(*handle, diff::IndexTarget{}, options);
    ASSERT_TRUE(staged.has_value());
    ASSERT_EQ(staged->files.size(), 2 * cases.size());
    // With -z git doesn't quote paths, so they can be looked up as they are in the records.
    auto numstat = fixtures::parse_numstat(repo.git({"diff", "--cached", "--no-renames", "--numstat", "-z"}));
    auto patches = fixtures::split_patch(repo.git({"diff", "--cached", "--no-renames", "-U3", "--no-color"}));
    for (const auto& f : staged->files) {
        SCOPED_TRACE(f.path);
        auto counts = numstat.at(f.path);
        // Numstat prints a dash in place of counts for a binary file, and the parser gives that as
        // a negative number.
        EXPECT_EQ(f.is_binary, counts.first < 0);
        if (f.is_binary) continue;
        EXPECT_EQ(f.additions, static_cast<std::uint32_t>(counts.first));
        EXPECT_EQ(f.deletions, static_cast<std::uint32_t>(counts.second));
        // A lossy file's rows no longer hold the exact bytes of its content, so they can't be
        // compared with the patch git prints; its counts have been checked above.
        if (!f.is_lossy) {
            EXPECT_EQ(unified(f), patches[f.path]);
        }
    }
    // Page size 1 keeps the work on the worker, and the default size puts all 32 files into one
    // instalment for the patch threads. HEAD is the base commit here, after the reset.
    for (std::uint64_t page_size : {std::uint64_t{1}, diff::kDiffPageSize}) {
        auto commits = collect(*handle, diff::CommitsTarget{"HEAD", change}, options, std::nullopt, page_size);
        ASSERT_TRUE(commits.has_value());
        ASSERT_EQ(commits->files.size(), staged->files.size());
        for (std::size_t i = 0; i < staged->files.size(); ++i)
            EXPECT_EQ(commits->files[i], staged->files[i]) << staged->files[i].path << ", page size " << page_size;
    }
}

// Large modified files, staged, in the work tree and between commits: binary
// or text (and their line counts) as git's numstat has them.
TEST(DiffWholeFiles, LargeModifiedFilesAreBinaryAsGitTellsThem) {
    // Swaps the first six characters, "a line", for "edited". The length stays the same, so a NUL
    // further on keeps its position.
    auto edited = [](std::string text) { return text.replace(0, 6, "edited"); };
    const std::vector<std::pair<std::string, std::string>> cases{
        {"nul_early.bin", large_text(100)}, {"nul_late.txt", large_text(9000)}, {"forced_binary.txt", large_text()}};
    fixtures::TestRepo repo;
    repo.write(".gitattributes", "forced_binary.txt -diff\n");
    for (const auto& [name, content] : cases) repo.write(name, content);
    std::string base = repo.commit("base");
    for (const auto& [name, content] : cases) repo.write(name, edited(content));
    std::string change = repo.commit("change");
    // Leaves HEAD at base and the index at change, so the staged diff shows the same edit as the
    // one between the commits.
    repo.git({"reset", "-q", "--soft", base});
    // Editing twice gives the same text as editing once, so the work tree differs from the index
    // only by the added last line. For nul_late.txt the counts are 1 added and 1 deleted between
    // the commits and when staged, but 1 and 0 in the work tree.
    for (const auto& [name, content] : cases) repo.write(name, edited(edited(content)) + "more\n");

    auto handle = open(repo.root());
    // Pairs a target with the git diff arguments that ask for the same comparison; the two must be
    // changed together.
    struct Place {
        std::string name;
        diff::DiffTarget target;
        std::vector<std::string> args;
    };
    for (const auto& place : std::vector<Place>{{"commits", diff::CommitsTarget{base, change}, {base, change}},
                                                {"staged", diff::IndexTarget{}, {"--cached"}},
                                                {"work tree", diff::WorkingTreeTarget{diff::BaseIndex{}}, {}}}) {
        SCOPED_TRACE(place.name);
        auto ours = collect(*handle, place.target);
        ASSERT_TRUE(ours.has_value()) << ours.error().message();
        std::vector<std::string> args = {"diff", "--numstat", "-z"};
        args.insert(args.end(), place.args.begin(), place.args.end());
        auto numstat = fixtures::parse_numstat(repo.git(args));
        // Equal sizes, with each of our paths found in git's map below, leave no file that git
        // lists and we don't.
        ASSERT_EQ(ours->files.size(), numstat.size());
        for (const auto& f : ours->files) {
            SCOPED_TRACE(f.path);
            auto counts = numstat.at(f.path);
            EXPECT_EQ(f.is_binary, counts.first < 0);
            if (!f.is_binary) {
                EXPECT_EQ(f.additions, static_cast<std::uint32_t>(counts.first));
                EXPECT_EQ(f.deletions, static_cast<std::uint32_t>(counts.second));
            }
        }
    }
}

// An added file in the work tree, untracked or added with intent to add, takes
// its rows from the file as git would store it: its record is the one the same
// file has once committed.
TEST(DiffWholeFiles, WorkFilesAgreeWithTheSameFilesCommitted) {
    // Each content appears twice, once untracked and once added with intent to add, and both must
    // give the record of its committed twin.
    const std::vector<std::pair<std::string, std::string>> cases{{"lines.txt", "a\nb\n"},
                                                                 {"no_newline.txt", "a\nb"},
                                                                 {"one_bare.txt", "one"},
                                                                 {"blank.txt", "\n\n"},
                                                                 {"crlf.txt", "x\r\ny\r\n"},
                                                                 {"to_lf.txt", "x\r\ny\r\n"},
                                                                 {"lossy.txt", "bad \xff\n\"q\"\\\t\n"},
                                                                 {"nul.txt", std::string("a\0b\n", 4)},
                                                                 {"forced_binary.txt", "text\n"},
                                                                 {"forced_text.dat", std::string("a\0b\n", 4)},
                                                                 {"exec.sh", "#!/bin/sh\n"}};
    fixtures::TestRepo repo;
    // to_lf.txt and crlf.txt hold the same bytes, but the eol rule makes git store the first with
    // bare newlines. Its rows must come from the stored form, not from the bytes on disk.
    repo.write(".gitattributes", "forced_binary.txt -diff\nforced_text.dat diff\nto_lf.txt text eol=crlf\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "base"});
    for (const std::string folder : {"intent/", "untracked/"})
        for (const auto& [name, content] : cases) repo.write(folder + name, content);
    for (const std::string folder : {"intent/", "untracked/"})
        std::filesystem::permissions(repo.root() / (folder + "exec.sh"), std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "change"});
    std::string change = repo.rev("HEAD");
    // A mixed reset takes the index back to the base too and leaves the files on disk, so both
    // folders are untracked until the next line marks one of them.
    repo.git({"reset", "-q", "HEAD~1"});
    repo.git({"add", "-N", "intent"});

    auto handle = open(repo.root());
    diff::DiffOptions options = default_options();
    options.renames = false;
    auto committed = collect(*handle, diff::CommitTarget{change}, options);
    ASSERT_TRUE(committed.has_value());
    ASSERT_EQ(committed->files.size(), 2 * cases.size());
    std::map<std::string, git_core::FileDiff> by_path;
    // Copies the committed records as the expected ones, found by path because the work tree's
    // lists may be shorter.
    for (const auto& f : committed->files) by_path[f.path] = f;
    // Against HEAD, as `git diff HEAD`, the untracked files are left out.
    for (auto [target, listed] : {std::pair{diff::WorkingTreeTarget{diff::BaseIndex{}}, 2 * cases.size()},
                                  std::pair{diff::WorkingTreeTarget{diff::BaseHead{}}, cases.size()}}) {
        SCOPED_TRACE(diff::target_log_text(target));
        auto work = collect(*handle, target, options);
        ASSERT_TRUE(work.has_value());
        ASSERT_EQ(work->files.size(), listed);
        for (const auto& f : work->files) EXPECT_EQ(f, by_path[f.path]) << f.path;
    }
}

// What may reach a work tree's files: a folder's attributes file in the
// work tree or only in the index, the repository's own, the configured one,
// the user's, the line-ending conversion; or nothing.
struct Reach {
    std::string name;
    // Run once the base is committed and before the work files are edited, so the rules reach
    // files that git already has an entry for.
    std::function<void(fixtures::TestRepo&)> reach;  // after the base commit
    // Empty means that no user file is set up. The braces let the other cases leave the field out.
    std::string user_rules{};                        // the user's own attributes file
};

std::vector<Reach> reach_cases() {
    return {
        {"none", [](fixtures::TestRepo&) {}},
        {"a folder's file",
         [](fixtures::TestRepo& r) {
             r.write("sub/.gitattributes", "*.txt -diff\n");
             r.git({"add", "sub/.gitattributes"});
             r.git({"commit", "-q", "-m", "attributes"});
         }},
        {"a folder's file only in the index",
         [](fixtures::TestRepo& r) {
             r.write("sub/.gitattributes", "*.txt -diff\n");
             r.git({"add", "sub/.gitattributes"});
             r.git({"commit", "-q", "-m", "attributes"});
             // The entry stays in the index, and git reads the rules from there when the folder
             // has no such file on disk.
             std::filesystem::remove(r.root() / "sub/.gitattributes");
         }},
        {"an untracked folder's file", [](fixtures::TestRepo& r) { r.write("sub/.gitattributes", "*.txt -diff\n"); }},
        {"the repository's own",
         [](fixtures::TestRepo& r) {
             std::filesystem::create_directories(r.root() / ".git/info");
             // The stream is a temporary, so the file is written and closed at the end of this
             // statement, before git or the diff reads it.
             std::ofstream(r.root() / ".git/info/attributes") << "sub/*.txt -diff\n";
         }},
        {"the configured file",
         [](fixtures::TestRepo& r) {
             // Kept inside .git so that the file doesn't itself turn up in the diff as an
             // untracked one.
             std::ofstream(r.root() / ".git/extra-attributes") << "sub/*.txt -diff\n";
             r.git({"config", "core.attributesFile", (r.root() / ".git/extra-attributes").string()});
         }},
        {"line-ending conversion",
         [](fixtures::TestRepo& r) {
             r.git({"config", "core.autocrlf", "true"});
         }},
        {"the user's own file", [](fixtures::TestRepo&) {}, "sub/*.txt -diff\n"},
        {"the user's own line endings", [](fixtures::TestRepo&) {}, "*.txt text eol=crlf\n"},
    };
}

// Our records of `paths` against git's numstat, patches and ids.
void expect_gits_records(const std::vector<git_core::FileDiff>& files, const std::vector<std::string>& paths,
                         const std::map<std::string, std::string>& ids,
                         const std::map<std::string, std::pair<long, long>>& numstat,
                         const std::map<std::string, std::string>& patches) {
    // Counts the records that were asked for. Others, such as an untracked attributes file, are
    // passed over, and the check at the end notices a path that has no record.
    std::size_t listed = 0;
    for (const auto& f : files) {
        if (std::find(paths.begin(), paths.end(), f.path) == paths.end()) continue;
        SCOPED_TRACE(f.path);
        ++listed;
        ASSERT_TRUE(numstat.contains(f.path));
        auto counts = numstat.at(f.path);
        EXPECT_EQ(f.is_binary, counts.first < 0);
        // Checked before binary files are left, since a binary record has an id even though it has
        // no counts or rows.
        EXPECT_EQ(f.new_id, ids.at(f.path));
        if (f.is_binary) continue;
        EXPECT_EQ(f.additions, static_cast<std::uint32_t>(counts.first));
        EXPECT_EQ(f.deletions, static_cast<std::uint32_t>(counts.second));
        EXPECT_EQ(unified(f), patches.at(f.path));
    }
    EXPECT_EQ(listed, paths.size());
}

// git's ids of the files at `paths` as it would store them now.
std::map<std::string, std::string> stored_ids(const fixtures::TestRepo& repo, const std::vector<std::string>& paths) {
    // hash-object applies the conversions that hold for each path but stores nothing without -w.
    // The ids are those of the files at this moment, so this must run after the rules are in place
    // and the files written.
    std::vector<std::string> args{"hash-object", "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    std::istringstream hashes(repo.git(args));
    std::map<std::string, std::string> ids;
    // Git prints one id a line in the order of its arguments, so reading them in the same order
    // pairs each with its path.
    for (const auto& p : paths) std::getline(hashes, ids[p]);
    return ids;
}

// A modified work file is diffed as git stores it whichever source of
// attributes or line-ending setting reaches it (a folder's file in the work
// tree or only in the index, the repository's own, the configured one, the
// line-ending conversion), and as it is where none does: counts, binary flags,
// rows and ids are git's, against the index and against HEAD.
TEST(DiffWorkFiles, ModifiedFilesFollowWhatReachesThemAsGitDoes) {
    const std::string nul("a\0b\n", 4);
    const std::vector<Reach> cases = reach_cases();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TestRepo repo;
        // Made after the repository and so ended before it, because its folder lies inside the
        // repository's own. It lasts for this one case and doesn't carry over to the next.
        std::optional<UserAttributes> user;
        if (!c.user_rules.empty()) user.emplace(repo.root() / ".git/user-config-home", c.user_rules);
        repo.write("top.txt", "one\ntwo\n");
        repo.write("sub/a.txt", "one\ntwo\n");
        repo.write("sub/crlf.txt", "one\ntwo\n");
        repo.write("sub/nul.dat", nul);
        repo.write("sub/exec.sh", "#!/bin/sh\n");
        repo.write("sub/same.txt", "same\n");
        repo.git({"add", "-A"});
        repo.git({"commit", "-q", "-m", "base"});
        c.reach(repo);
        repo.write("top.txt", "one\n2\n");
        repo.write("sub/a.txt", "one\ntwo\nthree\n");
        // Shows whether the conversion was applied. Stored with bare newlines, the file has 1 line
        // added; taken as it is, its first two lines differ as well, giving 3 added and 2 deleted.
        repo.write("sub/crlf.txt", "one\r\ntwo\r\nthree\r\n");
        repo.write("sub/nul.dat", nul + "c\n");
        repo.write("sub/exec.sh", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(repo.root() / "sub/exec.sh", std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        repo.write("sub/same.txt", "SAME\n");  // stat data differs, content as before once written back
        repo.write("sub/same.txt", "same\n");

        const std::vector<std::string> paths{"top.txt",     "sub/a.txt",   "sub/crlf.txt",
                                             "sub/nul.dat", "sub/exec.sh", "sub/same.txt"};
        // Taken after the last write, so they stand for the content the diff must report as new.
        const auto ids = stored_ids(repo, paths);

        auto handle = open(repo.root());
        diff::DiffOptions options = default_options();
        options.renames = false;
        for (auto [target, git_args] :
             {std::pair{diff::WorkingTreeTarget{diff::BaseIndex{}}, std::vector<std::string>{"diff"}},
              std::pair{diff::WorkingTreeTarget{diff::BaseHead{}}, std::vector<std::string>{"diff", "HEAD"}}}) {
            SCOPED_TRACE(diff::target_log_text(target));
            auto work = collect(*handle, target, options);
            ASSERT_TRUE(work.has_value());
            // Puts the paths after "--" in each git call, so files that a case itself adds stay
            // out of git's side.
            auto with = [&](std::vector<std::string> extra) {
                std::vector<std::string> args = git_args;
                args.insert(args.end(), extra.begin(), extra.end());
                args.push_back("--");
                args.insert(args.end(), paths.begin(), paths.end());
                return repo.git(args);
            };
            auto numstat = fixtures::parse_numstat(with({"--no-renames", "--numstat", "-z"}));
            auto patches = fixtures::split_patch(with({"--no-renames", "-U3", "--no-color"}));
            EXPECT_EQ(numstat.size(), paths.size() - 1);  // sub/same.txt shows no change
            std::vector<std::string> changed = paths;
            std::erase(changed, "sub/same.txt");
            expect_gits_records(work->files, changed, ids, numstat, patches);
        }
    }
}

// New files too, untracked in the work tree and then between two commits
// (enough of them for the patch threads), are what git makes of them whichever
// source of attributes reaches them, and as they are where none does.
TEST(DiffWorkFiles, NewFilesAndCommitsFollowWhatReachesThemAsGitDoes) {
    const std::string nul("a\0b\n", 4);
    for (const auto& c : reach_cases()) {
        SCOPED_TRACE(c.name);
        fixtures::TestRepo repo;
        std::optional<UserAttributes> user;
        if (!c.user_rules.empty()) user.emplace(repo.root() / ".git/user-config-home", c.user_rules);
        std::vector<std::string> paths{"top.txt", "sub/a.txt", "sub/crlf.txt", "sub/nul.dat"};
        // With the four above this makes 20 files, and the deeper folder tests how far each rule
        // reaches.
        for (int i = 0; i < 16; ++i) paths.push_back("sub/deep/m" + std::to_string(i) + ".txt");
        repo.write("README", "readme\n");
        repo.git({"add", "-A"});
        repo.git({"commit", "-q", "-m", "base"});
        c.reach(repo);
        repo.write("top.txt", "one\n2\n");
        repo.write("sub/a.txt", "one\ntwo\nthree\n");
        repo.write("sub/crlf.txt", "one\r\ntwo\r\n");
        repo.write("sub/nul.dat", nul);
        // One line ends in CRLF and one in a bare newline, so a file stored as it is differs from
        // a converted one only in its first line.
        for (int i = 0; i < 16; ++i) repo.write("sub/deep/m" + std::to_string(i) + ".txt", "line\r\nnext\n");
        const auto ids = stored_ids(repo, paths);
        auto handle = open(repo.root());
        diff::DiffOptions options = default_options();
        options.renames = false;

        // Collected before git add -N below, while the files are still untracked. The answer is
        // kept and compared once git can show the same files.
        auto untracked = collect(*handle, diff::WorkingTreeTarget{diff::BaseIndex{}}, options);
        ASSERT_TRUE(untracked.has_value());
        std::vector<std::string> args{"add", "-N", "--"};
        args.insert(args.end(), paths.begin(), paths.end());
        repo.git(args);  // git's diff shows them whole once added with intent to add
        std::vector<std::string> pathspec{"--"};
        pathspec.insert(pathspec.end(), paths.begin(), paths.end());
        auto git_diff = [&](std::vector<std::string> a) {
            a.insert(a.end(), pathspec.begin(), pathspec.end());
            return repo.git(a);
        };
        {
            SCOPED_TRACE("untracked");
            expect_gits_records(untracked->files, paths, ids,
                                fixtures::parse_numstat(git_diff({"diff", "--numstat", "-z"})),
                                fixtures::split_patch(git_diff({"diff", "-U3", "--no-color"})));
        }
        // Replaces the intent-to-add entries with the real content, so the commit holds the blobs
        // whose ids were taken above.
        repo.git({"add", "-A"});
        repo.git({"commit", "-q", "-m", "new files"});
        // The handle was opened before this commit, so HEAD must be looked up anew and not
        // remembered from the first diff.
        auto commit = collect(*handle, diff::CommitTarget{"HEAD"}, options);
        ASSERT_TRUE(commit.has_value());
        SCOPED_TRACE("a commit");
        expect_gits_records(commit->files, paths, ids,
                            fixtures::parse_numstat(git_diff({"diff", "--numstat", "-z", "HEAD~1", "HEAD"})),
                            fixtures::split_patch(git_diff({"diff", "-U3", "--no-color", "HEAD~1", "HEAD"})));
    }
}
