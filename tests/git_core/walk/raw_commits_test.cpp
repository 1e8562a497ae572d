// The walk's own commit reader against libgit2's: whatever it accepts must
// read exactly as libgit2 reads it, and what it declines goes to libgit2.
#include "git_core/repository/repository.hpp"
#include "git_core/walk/raw_commits.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <git2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace gw = git_core::walk;
using namespace std::string_literals;

// Both constants end in a newline, so header lines can simply be joined. They are plain pointers,
// so one side of each join has to be a std::string, hence the s suffixes further down.
constexpr const char* kTree = "tree 4b825dc642cb6eb9a060e54bf8d69288fbbad904\n";
constexpr const char* kParent = "parent 1111111111111111111111111111111111111111\n";

struct Case {
    const char* name;
    std::string text;
    bool plain;  // the reader must take it itself
};

// Offsets are in minutes on both sides: +0130 is 90 and -0500 is -300.
void expect_same_signature(const gw::RawSignature& raw, const git_signature* sig, const char* which) {
    SCOPED_TRACE(which);
    EXPECT_EQ(raw.name, sig->name);
    EXPECT_EQ(raw.email, sig->email);
    EXPECT_EQ(raw.time, sig->when.time);
    EXPECT_EQ(raw.offset_minutes, sig->when.offset);
}

TEST(WalkObjects, RawCommitsReadAsLibgit2ReadsThem) {
    git_core::ensure_libgit2();
    fixtures::TestRepo repo;
    const std::string author = "author A U Thor <a@example.com> 1700000000 +0130\n";
    const std::string committer = "committer C O Mitter <c@example.com> 1700000100 -0500\n";
    // Stops after the committer line without the blank line that ends the headers, so a case can
    // add further headers or start the message with its own newline.
    const std::string head = kTree + "parent 1111111111111111111111111111111111111111\n"s + author + committer;
    // Only acceptance is stated for each case. The expected field values come from libgit2, also
    // for odd input such as an offset of +1500. The NUL is added as a single char because a string
    // literal would be cut short at it.
    const std::vector<Case> cases = {
        {"plain", head + "\nsubject\n\nbody\n", true},
        {"root without a message", kTree + author + committer, true},
        {"two parents",
         kTree + std::string(kParent) + "parent 2222222222222222222222222222222222222222\n" + author + committer +
             "\nmerge\n",
         true},
        {"spaces around name and address",
         kTree + "author   Spaced  Name \t<  s@example.com > 5 +0000\n"s + committer + "\nm\n", true},
        {"name holding brackets", kTree + "author A <b> C <c@example.com> 7 -0100\n"s + committer + "\nm\n", true},
        {"offset beyond 14 hours", kTree + "author A <a@x> 1 +1500\n"s + committer + "\nm\n", true},
        {"offset beyond 59 minutes", kTree + "author A <a@x> 1 -0175\n"s + committer + "\nm\n", true},
        {"extra headers", head + "encoding ISO-8859-1\ngpgsig -----BEGIN-----\n line\n -----END-----\n\nsigned\n",
         true},
        {"two authors", kTree + author + "author Other <o@x> 2 +0000\n" + committer + "\nm\n", true},
        {"NUL in the message", head + "\nbefore"s + '\0' + "after\n", true},
        {"blank lines and CRLF", head + "\n\n\r\nsub\r\n\r\nbody\r\n", true},
        {"no time zone", kTree + "author A <a@x> 1\n"s + committer + "\nm\n", false},
        {"no time", kTree + "author A <a@x>\n"s + committer + "\nm\n", false},
        {"NUL in a name", kTree + "author A"s + '\0' + "B <a@x> 1 +0000\n" + committer + "\nm\n", false},
        {"upper-case parent",
         kTree + "parent ABCDEF1111111111111111111111111111111111\n"s + author + committer + "\nm\n", true},
    };

    git_repository* raw_repo = nullptr;
    ASSERT_EQ(git_repository_open(&raw_repo, repo.root().c_str()), 0);
    {
        // The inner block destroys the reader before the repository it reads from is freed.
        gw::RawObjects objects(raw_repo);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // With --literally git stores text that its own format checks would refuse, which the
            // malformed cases need.
            std::string hex = repo.git({"hash-object", "-t", "commit", "--literally", "-w", "--stdin"}, c.text);
            while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
            git_oid id;
            ASSERT_EQ(git_oid_fromstr(&id, hex.c_str()), 0);
            auto data = objects.commit(id);
            ASSERT_TRUE(data.has_value());
            gw::RawCommit parsed;
            std::vector<git_oid> parents;
            const bool taken = gw::parse_raw_commit(*data, parsed, parents);
            EXPECT_EQ(taken, c.plain);
            git_commit* commit = nullptr;
            // The result is not asserted yet, since libgit2 may also refuse a text that the reader
            // declined. The pointer then stays null, which git_commit_free accepts.
            int rc = git_commit_lookup(&commit, raw_repo, &id);
            if (!taken) {
                EXPECT_TRUE(parents.empty());
                git_commit_free(commit);
                continue;
            }
            // From here on the reader has accepted the text, so a refusal by libgit2 would itself
            // be a difference.
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(parents.size(), git_commit_parentcount(commit));
            for (unsigned i = 0; i < parents.size(); ++i)
                EXPECT_TRUE(git_oid_equal(&parents[i], git_commit_parent_id(commit, i)));
            expect_same_signature(parsed.author, git_commit_author(commit), "author");
            expect_same_signature(parsed.committer, git_commit_committer(commit), "committer");
            // The raw message keeps its leading blank lines. It is a C string that ends at the
            // first NUL, so for "before", NUL, "after" the parsed message must be just "before".
            EXPECT_EQ(parsed.message, git_commit_message_raw(commit));
            git_commit_free(commit);
        }

        git_oid missing;
        ASSERT_EQ(git_oid_fromstr(&missing, "3333333333333333333333333333333333333333"), 0);
        // An id that is not in the store gives no value, and so does the tree below, which exists
        // but is not a commit.
        EXPECT_FALSE(objects.commit(missing).has_value());
        git_oid tree;
        ASSERT_EQ(
            git_oid_fromstr(&tree, repo.git({"hash-object", "-t", "tree", "-w", "--stdin"}, "").substr(0, 40).c_str()),
            0);
        EXPECT_FALSE(objects.commit(tree).has_value());
    }
    git_repository_free(raw_repo);
}

// Walks of one repository share the texts they read: a later walk reads a
// commit kept by an earlier one even once its object is gone from the store,
// and nothing is kept beyond the budget.
TEST(WalkObjects, KeptCommitTextsServeLaterReaders) {
    git_core::ensure_libgit2();
    fixtures::TestRepo repo;
    std::string hex = repo.commit("kept");
    // Drops whatever follows the 40 hex digits, as the id is also used to build a file path later.
    hex.resize(40);
    git_oid id;
    ASSERT_EQ(git_oid_fromstr(&id, hex.c_str()), 0);
    const std::string text = repo.git({"cat-file", "commit", hex});

    struct Budget {
        std::size_t bytes;
        bool kept;
    };
    // The first budget has ample room. The second is one byte smaller than the text, the closest
    // size that must still refuse it.
    for (const Budget budget : {Budget{1 << 20, true}, Budget{text.size() - 1, false}}) {
        SCOPED_TRACE(budget.bytes);
        git_repository* raw_repo = nullptr;
        ASSERT_EQ(git_repository_open(&raw_repo, repo.root().c_str()), 0);
        // Made anew for each budget so that nothing kept carries over, and declared outside both
        // readers because it is what they share.
        git_core::objects::CommitTexts texts(budget.bytes);
        {
            gw::RawObjects first(raw_repo, nullptr, &texts);
            auto read = first.commit(id);
            ASSERT_TRUE(read.has_value());
            // Holds for both budgets: a text too big to keep is still handed to the reader that
            // asked for it.
            EXPECT_EQ(*read, text);
        }
        // A loose object lies in a directory named by its first two hex digits, in a file named by
        // the other 38. Moving it away leaves the shared texts as the only source for the second
        // reader.
        const auto loose = repo.root() / ".git" / "objects" / hex.substr(0, 2) / hex.substr(2);
        std::filesystem::rename(loose, repo.root() / "away");
        {
            gw::RawObjects later(raw_repo, nullptr, &texts);
            auto read = later.commit(id);
            EXPECT_EQ(read.has_value(), budget.kept);
            if (read) {
                EXPECT_EQ(*read, text);
            }
        }
        // Put back so that the next budget's first reader finds the commit in the store again.
        std::filesystem::rename(repo.root() / "away", loose);
        git_repository_free(raw_repo);
    }
}

}  // namespace

// The first text the budget refuses freezes the kept texts (later readers
// look them up without the lock): a smaller one that would still fit is not
// kept, and what was kept is still found.
TEST(WalkObjects, KeptCommitTextsFreezeAtTheFirstRefusal) {
    // Fills the whole id with one character, so different letters give different ids.
    auto id = [](char c) {
        git_oid oid{};
        std::memset(oid.id, c, sizeof oid.id);
        return oid;
    };
    // Of 10 bytes the first text takes 5. The second would bring the total to 12 and is refused.
    // The third would need only 6 but comes after the refusal, so keep returns nullopt and find
    // does not know it.
    git_core::objects::CommitTexts texts(10);
    EXPECT_EQ(texts.keep(id('a'), "12345"), std::optional<std::string_view>("12345"));
    EXPECT_EQ(texts.keep(id('b'), "1234567"), std::nullopt);
    EXPECT_EQ(texts.keep(id('c'), "1"), std::nullopt);
    EXPECT_EQ(texts.find(id('a')), std::optional<std::string_view>("12345"));
    EXPECT_EQ(texts.find(id('c')), std::nullopt);
}
