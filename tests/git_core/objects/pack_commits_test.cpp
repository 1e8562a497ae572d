// The walk's own pack reader against git: what it reads must be the commit
// exactly as `git cat-file` gives it, and what it cannot read it declines.
#include "git_core/objects/file_view.hpp"
#include "git_core/objects/pack_commits.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/walk/raw_commits.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <git2.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace go = git_core::objects;

// Ids come both from git's output, which ends in a newline, and from plain strings, so line ends
// are stripped before libgit2 parses the hex.
git_oid to_oid(std::string hex) {
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    git_oid id{};
    EXPECT_EQ(git_oid_fromstr(&id, hex.c_str()), 0) << hex;
    return id;
}

// Blank lines are dropped, so the result holds one entry for each id that git printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::filesystem::path pack_dir(const fixtures::TestRepo& repo) { return repo.root() / ".git" / "objects" / "pack"; }

// The first index found is returned, which is the right one only while the store holds a single
// pack. Without an index the path is empty.
std::filesystem::path only_index(const fixtures::TestRepo& repo) {
    for (const auto& entry : std::filesystem::directory_iterator(pack_dir(repo)))
        if (entry.path().extension() == ".idx") return entry.path();
    return {};
}

// Commits with short, long (several blocks) and repeated messages, packed.
std::vector<std::string> packed_history(const fixtures::TestRepo& repo) {
    // Every seventh message gets a long run of one letter: i = 35 appends 9000 + 3500 = 12,500
    // times 'j', since 35 % 26 is 9.
    for (int i = 0; i < 40; ++i) {
        std::string message = "change " + std::to_string(i) + "\n\n";
        if (i % 7 == 0) message.append(9000 + i * 100, static_cast<char>('a' + i % 26)).push_back('\n');
        if (i % 5 == 0) message += "the same long paragraph that repeats in many commits, so deltas are likely\n";
        // The braces matter: they build a string of two characters, "f0" to "f2". Parentheses
        // would choose the constructor that takes a count and a character.
        const std::string file{'f', static_cast<char>('0' + i % 3)};
        repo.commit(message, file, std::to_string(i));
    }
    // `-a -d` leaves one pack in place of the loose objects and older packs, which `only_index`
    // relies on, and `-f` computes the deltas afresh.
    repo.git({"repack", "-adf", "-q", "--window=50"});
    return lines(repo.git({"rev-list", "--all"}));
}

// Compares each commit the reader takes with git's bytes. Declining is allowed, since a delta is
// left to libgit2, but a reader that declined everything would pass the loop, so the count at the
// end demands more than half: at least 21 of 40.
void expect_reads_like_git(const fixtures::TestRepo& repo, const std::vector<std::string>& commits) {
    go::PackCommits packs(pack_dir(repo));
    std::size_t taken = 0;
    for (const std::string& hex : commits) {
        SCOPED_TRACE(hex);
        auto data = packs.commit(to_oid(hex));
        if (!data) continue;  // a delta: left to libgit2
        ++taken;
        EXPECT_EQ(std::string(*data), repo.git({"cat-file", "commit", hex}));
    }
    EXPECT_GT(taken, commits.size() / 2);
}

TEST(PackCommits, ReadsPackedCommitsAsGitStoresThem) {
    fixtures::TestRepo repo;
    auto commits = packed_history(repo);
    expect_reads_like_git(repo, commits);

    // The same pack indexed with 64-bit offsets for every object but the first.
    std::filesystem::path index = only_index(repo);
    // A pack and its index share their name up to the extension.
    std::filesystem::path pack = index;
    pack.replace_extension(".pack");
    // The old index is removed first, so finding one afterwards proves that `index-pack` wrote it.
    std::filesystem::remove(index);
    // The number after the comma is the largest offset kept in the 32-bit table. The first object
    // starts at 12, right behind the pack's 12-byte header, so it stays there and the later ones
    // move to the 64-bit table.
    repo.git({"index-pack", "--index-version=2,12", pack.string()});
    ASSERT_TRUE(std::filesystem::exists(index));
    ASSERT_GT(std::filesystem::file_size(index), 8 + 1024 + commits.size() * 28 + 40 + 8 * commits.size());
    expect_reads_like_git(repo, commits);
}

TEST(PackCommits, DeclinesWhatItDoesNotHoldWhole) {
    // This test calls libgit2 directly further down, and the library has to be initialised before
    // a repository is opened.
    git_core::ensure_libgit2();
    fixtures::TestRepo repo;
    packed_history(repo);
    // Committed after the repack, so this commit is a loose file and HEAD~1 is the newest one in
    // the pack.
    const std::string loose = repo.commit("after the repack", "late", "x");
    // The tree is in the pack, so its id is found there; it has to be declined for its type.
    const std::string tree = repo.rev("HEAD~1^{tree}");
    const std::string packed = repo.rev("HEAD~1");

    go::PackCommits packs(pack_dir(repo));
    struct Case {
        const char* name;
        std::string id;
    } cases[] = {
        {"a loose commit", loose},
        {"a tree", tree},
        {"a missing object", std::string(40, '7')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(packs.commit(to_oid(c.id)).has_value());
    }
    // The same reader does take a packed commit, so the refusals above do not come from a pack
    // that failed to open.
    EXPECT_TRUE(packs.commit(to_oid(packed)).has_value());

    // The walk's reader still answers the loose one, through libgit2.
    git_repository* raw = nullptr;
    ASSERT_EQ(git_repository_open(&raw, repo.root().c_str()), 0);
    {
        // The inner scope ends `objects`, which was given the raw handle, before the repository is
        // freed.
        git_core::walk::RawObjects objects(raw);
        for (const std::string& id : {loose, packed}) {
            auto data = objects.commit(to_oid(id));
            ASSERT_TRUE(data.has_value()) << id;
            EXPECT_EQ(std::string(*data), repo.git({"cat-file", "commit", id}));
        }
    }
    git_repository_free(raw);
}

TEST(PackCommits, IgnoresAnIndexThatDoesNotNameItsPack) {
    fixtures::TestRepo repo;
    auto commits = packed_history(repo);
    std::filesystem::path index = only_index(repo);
    // git leaves its index files read-only.
    std::filesystem::permissions(index, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    // Opening for both reading and writing keeps the contents; opening for output alone would
    // empty the file.
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    // An index ends in two 20-byte checksums, the pack's and then its own, so 40 bytes from the
    // end is the first byte of the pack's.
    file.seekp(-40, std::ios::end);  // the pack checksum it records
    file.put('\x01');
    // Closing flushes the changed byte before the reader opens the index.
    file.close();
    go::PackCommits packs(pack_dir(repo));
    // The ids and offsets in the index are untouched, yet none of them may be used once the index
    // names another pack.
    for (const std::string& hex : commits) EXPECT_FALSE(packs.commit(to_oid(hex)).has_value()) << hex;
}

// The pack offset of object `id`, from git's own listing of the index.
std::uint64_t pack_offset(const fixtures::TestRepo& repo, const std::string& id) {
    std::istringstream in(repo.git({"verify-pack", "-v", only_index(repo).string()}));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name, type, size, packed;
        std::uint64_t offset = 0;
        // A `verify-pack -v` line for an object gives id, type, size, size in the pack and offset;
        // a delta adds more fields, which are ignored. The summary lines at the end either do not
        // parse this way or do not start with the id.
        if (fields >> name >> type >> size >> packed >> offset && name == id) return offset;
    }
    // Zero can stand for "not found" because no object starts there: a pack begins with its own
    // header.
    return 0;
}

TEST(PackCommits, DeclinesACommitWhoseStreamIsNotItsStatedSize) {
    fixtures::TestRepo repo;
    const std::string id = repo.commit("a long message\n\n" + std::string(1000, 'x') + "\n", "f", "1");
    repo.git({"repack", "-adf", "-q"});
    const std::size_t size = repo.git({"cat-file", "commit", id}).size();
    // The smallest size tried is `size - 300`. At 16 or more it still needs a second header byte,
    // as four bits of the size fit in the first.
    ASSERT_GE(size, 16u + 300u);
    ASSERT_LT(size + 1, 2048u);  // the entry's two header bytes hold every size tried
    std::filesystem::path pack = only_index(repo);
    pack.replace_extension(".pack");
    const std::uint64_t offset = pack_offset(repo, id);
    ASSERT_GT(offset, 0u);
    std::filesystem::permissions(pack, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);

    // The entry header states the size; the stream inflates to `size` bytes.
    auto state = [&](std::size_t stated) {
        std::fstream file(pack, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(offset));
        const int first = file.get();
        // Reading moved the position on by one, and a file stream needs a seek between a read and
        // a write in any case.
        file.seekp(static_cast<std::streamoff>(offset));
        file.put(static_cast<char>((first & 0xF0) | 0x80 | (stated & 15)));
        file.put(static_cast<char>((stated >> 4) & 0x7F));
    };
    struct Case {
        const char* name;
        std::size_t stated;
        bool read;
    } cases[] = {
        {"as stored", size, true},
        {"one byte short of the stream", size - 1, false},
        {"short by more than the room zlib is given past it", size - 300, false},
        {"one byte past the stream's end", size + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state(c.stated);
        // A new reader for each case, so nothing kept from the previous header can decide the
        // answer.
        go::PackCommits packs(pack_dir(repo));
        auto data = packs.commit(to_oid(id));
        ASSERT_EQ(data.has_value(), c.read);
        // git is asked only in the case where the header states the true size.
        if (c.read) {
            EXPECT_EQ(std::string(*data), repo.git({"cat-file", "commit", id}));
        }
    }
}

TEST(FileView, ReadsTheSameBytesAcrossBlocksAndAfterMapping) {
    fixtures::TempDir dir;
    const std::filesystem::path path = dir.path() / "data";
    // Seventy whole blocks and a tail of 123 bytes, so block 64 exists and the file does not end
    // on a block boundary.
    std::string content(70 * 4096 + 123, '\0');
    // Without `i / 4096` the pattern would repeat every 256 bytes and the blocks would be equal,
    // hiding a read from the wrong one. With it, offset 0 holds 0 and offset 4096 holds 1.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    fixtures::write_file(path, content);
    auto view = go::FileView::open(path);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->size(), content.size());

    // The reads cover a single byte, two bytes across a boundary, a span touching four blocks
    // (4090 to 16,377), a later block, the last five bytes and one byte inside a block.
    struct Read {
        std::uint64_t offset;
        std::size_t length;
    } reads[] = {{0, 1}, {4095, 2}, {4090, 4096 * 3}, {64 * 4096, 20}, {content.size() - 5, 5}, {12345, 1}};
    const std::string_view whole = content;
    auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        for (const Read& r : reads) {
            const unsigned char* p = view->at(r.offset, r.length);
            ASSERT_NE(p, nullptr) << r.offset;
            EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(p), r.length), whole.substr(r.offset, r.length));
        }
        // A range that runs one byte past the end is refused whole, as is one that starts past it.
        EXPECT_EQ(view->at(content.size() - 5, 6), nullptr);
        EXPECT_EQ(view->at(content.size() + 1, 1), nullptr);
        // `run` may give fewer bytes than asked for, here across the boundary at 4096, so the
        // comparison uses the length it returned. It must give at least one.
        auto piece = view->run(4000, 1000);
        ASSERT_FALSE(piece.empty());
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()),
                  whole.substr(4000, piece.size()));
    };
    check("read block by block");
    view->rest();
    check("rested before mapping");
    // Blocks 0 and 64 share a cache slot: each read below misses.
    for (std::size_t i = 0; i <= go::FileView::kReadBudget; ++i) ASSERT_NE(view->at((i % 2) * 64 * 4096, 1), nullptr);
    check("mapped");
    // The mapped pages are given back and read in again.
    const unsigned char* before = view->at(12345, 1);
    view->rest();
    // The address is unchanged, so `rest` gives up pages and not the mapping itself.
    EXPECT_EQ(view->at(12345, 1), before);
    check("mapped, rested");
}

// Views opened with one repository's mappings: a small file is mapped at once
// and shared; a large one after the views together read its budget of blocks;
// a file written anew gets a mapping of its own while the old one stays readable.
TEST(FileView, SharedMappingsOutliveTheirViewAndFollowTheFile) {
    fixtures::TempDir dir;
    go::MappedFiles shared;
    const std::filesystem::path small = dir.path() / "small", large = dir.path() / "large";
    fixtures::write_file(small, std::string(10'000, 'a'));
    fixtures::write_file(large, std::string(200 * 4096, 'b'));

    // This view is destroyed at the end of the statement. The pointer is kept for comparing
    // addresses and is not read through.
    const unsigned char* first = go::FileView::open(small, &shared)->at(0, 1);
    auto again = go::FileView::open(small, &shared);
    EXPECT_EQ(again->at(0, 1), first);  // the first view is gone, its mapping is not

    // Blocks 0 and 64 share a cache slot: each read misses. Two views read the budget together.
    auto miss = [](go::FileView& view, std::size_t reads) {
        for (std::size_t i = 0; i < reads; ++i) view.at((i % 2) * 64 * 4096, 1);
    };
    // Both views are opened before any reads, so neither starts out with a mapping made by the
    // other.
    auto one = go::FileView::open(large, &shared), two = go::FileView::open(large, &shared);
    // Each view makes half the budget and 64 reads more, so together they pass it by over a
    // hundred.
    miss(*one, go::FileView::kReadBudget / 2 + 64);
    miss(*two, go::FileView::kReadBudget / 2 + 64);
    const unsigned char* mapped = two->at(0, 1);
    // A view that has read nothing itself gets the shared address on its first read.
    EXPECT_EQ(go::FileView::open(large, &shared)->at(0, 1), mapped);

    const std::filesystem::path replacement = dir.path() / "replacement";
    fixtures::write_file(replacement, std::string(12'000, 'c'));
    // The new file is moved over the name and not written into the old one, so the old mapping
    // keeps its contents.
    std::filesystem::rename(replacement, small);
    auto renewed = go::FileView::open(small, &shared);
    ASSERT_EQ(renewed->size(), 12'000u);
    // Both reads take the last byte of their file: 11,999 of the new 12,000 and 9,999 of the old
    // 10,000.
    EXPECT_EQ(*renewed->at(11'999, 1), 'c');
    EXPECT_EQ(*again->at(9'999, 1), 'a');
}

}  // namespace
