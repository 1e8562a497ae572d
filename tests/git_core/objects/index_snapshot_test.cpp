/*
 * Checks a reader of git's index file that returns its entries as rows and sums them up in a
 * fingerprint of two digests, one over all rows and one for conflicts. Most tests bring an index
 * into some state with git itself, then read the file directly and compare rows or digests from
 * before and after. The digests must move when an entry, a flag or a conflict changes, and stay
 * when only file times or the index format do. Damaged or absent files must give errors, and
 * libgit2's own reader serves as a second opinion on the rows.
 */
#include "git_core/objects/index_snapshot.hpp"
#include "git_core/repository/repository.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <git2.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace ix = git_core::objects::index_file;

fs::path index_of(const fixtures::TestRepo& repo) { return repo.root() / ".git/index"; }

std::vector<std::pair<std::string, int>> path_stages(const std::vector<ix::IndexRow>& rows) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& r : rows) out.emplace_back(r.path, r.stage);
    return out;
}

// A repository stopped in a merge whose one file "c.txt" conflicts.
void make_conflict(const fixtures::TestRepo& repo) {
    repo.commit("base", "c.txt", "base\n");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", "c.txt", "side\n");
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", "c.txt", "main\n");
    // The merge is meant to fail: base, main and side each hold a different text for c.txt, so git
    // stops and leaves three stages of it in the index.
    EXPECT_NE(fixtures::git_result(repo.root(), {"merge", "-q", "side"}).code, 0);
}

TEST(IndexSnapshot, AnEmptyIndexHasNoRowsAndEqualDigests) {
    fixtures::TestRepo repo;
    // A new repository has no index file until something writes one. This writes a file with no
    // entries, which is different from the missing file that gives an error.
    repo.git({"read-tree", "--empty"});
    auto rows = ix::read(index_of(repo));
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(rows->empty());
    auto fp = ix::fingerprint(index_of(repo));
    ASSERT_TRUE(fp.has_value());
    // With no rows there is nothing to tell the two digests apart.
    EXPECT_EQ(fp->all, fp->conflicts);
}

TEST(IndexSnapshot, RowsAreInPathByteOrderThenStage) {
    fixtures::TestRepo repo;
    repo.write("a", "1");
    repo.write("a-b", "2");
    repo.write("z/b", "3");
    repo.git({"add", "."});
    auto rows = ix::read(index_of(repo));
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(path_stages(*rows), (std::vector<std::pair<std::string, int>>{{"a", 0}, {"a-b", 0}, {"z/b", 0}}));
    EXPECT_EQ((*rows)[0].mode, 0100644u);
    // ":a" names the staged entry of a. The first four hex digits of its hash are the first two
    // bytes of the id, enough to show that the id is read from the right place.
    EXPECT_EQ(fixtures::git(repo.root(), {"rev-parse", ":a"}).substr(0, 4),
              fmt::format("{:02x}{:02x}", (*rows)[0].id[0], (*rows)[0].id[1]));

    ix::IndexRow a{"a/b"}, b{"a-b"};
    EXPECT_TRUE(ix::row_before(b, a));  // '-' (0x2D) sorts before '/' (0x2F)
}

TEST(IndexSnapshot, AConflictGivesItsStagesInOrderAndMovesTheConflictDigest) {
    fixtures::TestRepo repo;
    make_conflict(repo);
    auto rows = ix::read(index_of(repo));
    ASSERT_TRUE(rows.has_value());
    // Stage 1 is the common base, 2 the current branch and 3 the branch being merged.
    EXPECT_EQ(path_stages(*rows), (std::vector<std::pair<std::string, int>>{{"c.txt", 1}, {"c.txt", 2}, {"c.txt", 3}}));
    auto before = ix::fingerprint(index_of(repo));

    // Staging the file replaces its three rows by one at stage 0, so the conflict is gone and both
    // digests have to change.
    repo.git({"add", "c.txt"});
    auto after = ix::fingerprint(index_of(repo));
    ASSERT_TRUE(before && after);
    EXPECT_NE(before->conflicts, after->conflicts);
    EXPECT_NE(before->all, after->all);
}

TEST(IndexSnapshot, AStatOnlyRewriteChangesNothing) {
    fixtures::TestRepo repo;
    repo.commit("one", "f.txt", "x\n");
    auto rows = ix::read(index_of(repo));
    auto fp = ix::fingerprint(index_of(repo));
    // The pause makes sure that the new file time differs from the one in the index, so that the
    // refresh has something to write.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fs::last_write_time(repo.root() / "f.txt", fs::file_time_type::clock::now());
    repo.git({"update-index", "--really-refresh"});
    // Rows and digests leave out file times, so a refresh without a change of content is not seen
    // as a change.
    EXPECT_EQ(ix::read(index_of(repo)).value(), rows.value());
    EXPECT_EQ(ix::fingerprint(index_of(repo)).value(), fp.value());
}

TEST(IndexSnapshot, EntryFlagsAreRead) {
    struct Case {
        std::vector<std::string> args;
        std::uint8_t flag;
    };
    const Case cases[] = {
        {{"update-index", "--skip-worktree", "f.txt"}, ix::kSkipWorktree},
        {{"update-index", "--assume-unchanged", "f.txt"}, ix::kAssumeValid},
    };
    for (const Case& c : cases) {
        fixtures::TestRepo repo;
        repo.commit("one", "f.txt", "x\n");
        // Taken before the flag is set: path, id and mode stay the same, so only the flag can move
        // the digest.
        auto fp = ix::fingerprint(index_of(repo));
        repo.git(c.args);
        auto rows = ix::read(index_of(repo));
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ((*rows)[0].flags, c.flag);
        EXPECT_NE(ix::fingerprint(index_of(repo))->all, fp->all);
    }
    // Intent-to-add needs a file git does not track yet, so it cannot share the loop, where f.txt
    // is already committed.
    fixtures::TestRepo repo;
    repo.write("new.txt", "n");
    repo.git({"add", "-N", "new.txt"});
    EXPECT_EQ(ix::read(index_of(repo))->at(0).flags, ix::kIntentToAdd);
}

TEST(IndexSnapshot, AMissingFileIsAnInternalError) {
    fixtures::TempDir dir;
    auto rows = ix::read(dir / "nothing/index");
    // An absent index is an error and not an empty list, so a caller can tell it from an index
    // without entries.
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().kind_number(), 19u);
    EXPECT_FALSE(ix::fingerprint(dir / "nothing/index").has_value());
}

// An entry count the file cannot hold is answered as an error before
// anything is sized by it; git refuses the same files.
TEST(IndexSnapshot, ACountBeyondTheFileIsAnErrorAsInGit) {
    // The file holds one entry. Even 1000, a count that memory could easily take, is too much: an
    // entry needs at least 62 bytes, so the file would have to be over 62,000 bytes long.
    for (std::uint32_t claimed : {0xffffffffu, 0x7fffffffu, 1000u}) {
        SCOPED_TRACE(claimed);
        fixtures::TestRepo repo;
        repo.commit("one", "a.txt", "a\n");
        // The index header is a four-byte signature, a four-byte version and then the entry count,
        // big-endian, at byte 8.
        fixtures::patch_file(index_of(repo), 8, fixtures::big_endian32(claimed));

        auto rows = ix::read(index_of(repo));
        ASSERT_FALSE(rows.has_value());
        EXPECT_NE(rows.error().message().find("claims " + std::to_string(claimed) + " entries"), std::string::npos)
            << rows.error().message();
        EXPECT_FALSE(ix::fingerprint(index_of(repo)).has_value());
        EXPECT_NE(fixtures::git_result(repo.root(), {"status", "--porcelain"}).code, 0);
    }
}

TEST(IndexSnapshot, PathsAsTextRefusesInvalidUtf8) {
    EXPECT_EQ(ix::paths_as_text({"a", "é/b"}), (std::vector<std::string>{"a", "é/b"}));
    // The byte 0xff never occurs in UTF-8. One bad path refuses the whole list; the good ones are
    // not returned alone.
    EXPECT_FALSE(ix::paths_as_text({"a", "bad\xff"}).has_value());
}

TEST(IndexSnapshot, SipHashIsStableAndSensitive) {
    EXPECT_EQ(ix::siphash13(""), ix::siphash13(""));
    EXPECT_NE(ix::siphash13("a"), ix::siphash13("b"));
    // SipHash reads its input in words of eight bytes. The first text fills exactly one word and
    // the second goes one byte further, so this checks that the remainder counts too.
    EXPECT_NE(ix::siphash13("12345678"), ix::siphash13("123456789"));
}

}  // namespace

namespace {

// The rows as libgit2's own reader gives them, for comparison.
std::vector<ix::IndexRow> rows_by_libgit2(const fs::path& file) {
    git_index* index = nullptr;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(git_index_open(&index, file.c_str()), 0);
    std::vector<ix::IndexRow> rows;
    for (std::size_t i = 0; i < git_index_entrycount(index); ++i) {
        const git_index_entry* e = git_index_get_byindex(index, i);
        ix::IndexRow r;
        // The entry belongs to the index and is gone once that is freed, so everything needed is
        // copied into the row.
        r.path = e->path;
        r.stage = static_cast<std::uint16_t>(GIT_INDEX_ENTRY_STAGE(e));
        std::memcpy(r.id.data(), e->id.id, 20);
        r.mode = e->mode;
        // libgit2 keeps the assume-unchanged bit in the entry's flags but the other two in its
        // extended flags, so two fields are tested.
        if (e->flags & GIT_INDEX_ENTRY_VALID) r.flags |= ix::kAssumeValid;
        if (e->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) r.flags |= ix::kSkipWorktree;
        if (e->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) r.flags |= ix::kIntentToAdd;
        rows.push_back(std::move(r));
    }
    git_index_free(index);
    // Sorted by the reader's own rule, so that the comparison depends on the rows and not on
    // libgit2's order.
    std::sort(rows.begin(), rows.end(), ix::row_before);
    return rows;
}

TEST(IndexSnapshot, EveryIndexVersionReadsAsLibgit2ReadsIt) {
    // rows_by_libgit2 calls libgit2 directly, which must be initialised before that.
    git_core::ensure_libgit2();
    fixtures::TestRepo repo;
    // The names share beginnings, which version 4 stores in shortened form, and include one
    // outside ASCII. Each file holds its own name, so every entry has a different id and a mix-up
    // would show.
    for (const char* p : {"a", "a-b", "dir/sub/deep.txt", "dir/sub/deeper.txt", "dir/z", "é.txt", "exec.sh"})
        repo.write(p, p);
    repo.git({"update-index", "--add", "--chmod=+x", "exec.sh"});
    repo.commit("files");
    repo.git({"update-index", "--skip-worktree", "a"});
    repo.git({"update-index", "--assume-unchanged", "dir/z"});
    repo.write("new.txt", "n");
    repo.git({"add", "-N", "new.txt"});
    std::optional<ix::IndexFingerprint> first;
    for (const char* version : {"2", "3", "4"}) {
        repo.git({"update-index", "--index-version", version});
        auto rows = ix::read(index_of(repo));
        ASSERT_TRUE(rows.has_value()) << version;
        EXPECT_EQ(*rows, rows_by_libgit2(index_of(repo))) << "version " << version;
        // The seven files from the start and new.txt.
        EXPECT_EQ(rows->size(), 8u);
        auto fp = ix::fingerprint(index_of(repo));
        ASSERT_TRUE(fp.has_value());
        if (first) {
            EXPECT_EQ(*fp, *first) << "version " << version;
        }
        // Set again in each round, so each version is compared with the one before it: 3 with 2,
        // then 4 with 3. The fingerprint must not depend on how the file is encoded.
        first = *fp;
    }
}

}  // namespace
