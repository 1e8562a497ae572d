// The conflict list: git's unmerged status records read into conflicts, and
// the list of a real repository compared with git's status.
#include "git_core/sides/conflicts.hpp"

#include "tests/git_core/stash/support.hpp"

#include <gtest/gtest.h>

namespace {

using git_core::sides::Conflict;
using git_core::sides::ConflictKind;
using git_core::sides::parse_conflicts;
using List = std::vector<Conflict>;

// Forty characters, the length of a SHA-1 object id in hex. One id can serve all three stages of a
// record because the expected conflicts hold only a path and a kind.
const std::string kId(40, 'a');

// Builds one unmerged record of "status --porcelain=v2": ten fields parted by spaces (the "u", the
// letter pair, the submodule field, four modes, three ids), then the path. The path comes last and
// may hold spaces itself. No NUL is added, so a test can leave the last record open.
std::string record(std::string_view xy, std::string_view path) {
    return "u " + std::string(xy) + " N... 100644 100644 100644 100644 " + kId + " " + kId + " " + kId + " " +
           std::string(path);
}

// Ends each record with NUL, as "-z" output does. The char '\0' is appended on purpose: the string
// literal "\0" would count as empty and add nothing.
std::string z(std::initializer_list<std::string> records) {
    std::string out;
    for (const auto& r : records) out += r + '\0';
    return out;
}

TEST(ConflictList, LetterPairsGiveTheirKinds) {
    struct Case {
        std::string_view xy;
        std::optional<ConflictKind> kind;
        std::string_view name;
    };
    // The first seven pairs are those git gives to unmerged paths. UT and MM have the form of a
    // record but name no conflict, so they carry no kind.
    for (Case c :
         {Case{"UU", ConflictKind::both_modified, "both-modified"}, Case{"AA", ConflictKind::both_added, "both-added"},
          Case{"DD", ConflictKind::both_deleted, "both-deleted"},
          Case{"DU", ConflictKind::deleted_by_us, "deleted-by-us"},
          Case{"UD", ConflictKind::deleted_by_them, "deleted-by-them"},
          Case{"AU", ConflictKind::added_by_us, "added-by-us"},
          Case{"UA", ConflictKind::added_by_them, "added-by-them"}, Case{"UT", std::nullopt, ""},
          Case{"MM", std::nullopt, ""}}) {
        SCOPED_TRACE(c.xy);
        List got = parse_conflicts(z({record(c.xy, "p")}));
        // A pair without a kind must drop its record and leave the list empty, so there is no name
        // to compare.
        if (!c.kind) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        EXPECT_EQ(got, (List{{"p", *c.kind}}));
        EXPECT_EQ(git_core::sides::conflict_kind_name(*c.kind), c.name);
    }
}

TEST(ConflictList, RecordsAreReadOneByOne) {
    struct Case {
        std::string name;
        std::string output;
        List want;
    };
    // In "other records skipped" just the last record is whole: the others are of type 1 or ?,
    // lack fields, have three letters for the pair, or have an empty path. The lone byte 0xE9 is
    // not UTF-8 and becomes the three bytes of U+FFFD. "byte order" compares bytes as unsigned: B
    // (0x42) before a (0x61), a before a/c, and 0xC3 after z (0x7A).
    std::vector<Case> cases{
        {"nothing", "", {}},
        {"path with a space", z({record("UU", "dir/a b.txt")}), {{"dir/a b.txt", ConflictKind::both_modified}}},
        {"last record without NUL",
         z({record("AA", "x")}) + record("DD", "y"),
         {{"x", ConflictKind::both_added}, {"y", ConflictKind::both_deleted}}},
        {"non-UTF-8 bytes", z({record("UU", "caf\xe9.txt")}), {{"caf\xef\xbf\xbd.txt", ConflictKind::both_modified}}},
        {"other records skipped",
         z({"1 .M N... 100644 100644 100644 " + kId + " " + kId + " m.txt", "? new.txt", "u", "u UU too few fields",
            record("UUU", "bad"), record("UU", ""), record("UA", "ok")}),
         {{"ok", ConflictKind::added_by_them}}},
        {"a path twice is listed twice",
         z({record("UU", "p"), record("AA", "p")}),
         {{"p", ConflictKind::both_modified}, {"p", ConflictKind::both_added}}},
        {"byte order",
         z({record("UU", "b"), record("UU", "a/c"), record("UU", "B"), record("UU", "a"), record("UU", "\xc3\xa9"),
            record("UU", "z")}),
         {{"B", ConflictKind::both_modified},
          {"a", ConflictKind::both_modified},
          {"a/c", ConflictKind::both_modified},
          {"b", ConflictKind::both_modified},
          {"z", ConflictKind::both_modified},
          {"\xc3\xa9", ConflictKind::both_modified}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_conflicts(c.output), c.want);
    }
}

TEST(ConflictList, MatchesGitStatusOfAMergeStop) {
    stash_test::StashRepo s;
    s.repo.commit("two files", "z.txt", "base\n");
    s.repo.git({"checkout", "-q", "-b", "side"});
    s.repo.write("f.txt", "side\n");
    s.repo.write("z.txt", "side\n");
    s.repo.commit("side");
    s.repo.git({"checkout", "-q", "main"});
    s.repo.write("f.txt", "main\n");
    s.repo.git({"rm", "-q", "z.txt"});
    s.repo.commit("main");
    // Exit code 1 is how git merge reports conflicts. Main deleted z.txt while side changed it,
    // hence "deleted by us" below.
    EXPECT_EQ(fixtures::git_result(s.repo.root(), {"merge", "-q", "side"}).code, 1);
    auto list = git_core::sides::conflict_list(s.git, s.repo.root(), s.cancel);
    ASSERT_TRUE(list.has_value()) << list.error().message();
    EXPECT_EQ(*list, (List{{"f.txt", ConflictKind::both_modified}, {"z.txt", ConflictKind::deleted_by_us}}));
}

// The directory must not lie inside a repository, as git searches the parent folders for one too.
TEST(ConflictList, GitFailingIsReported) {
    fixtures::TempDir dir;
    git_core::cli::GitProgram git;
    git_core::cli::ReadCancelFlag cancel{false};
    auto list = git_core::sides::conflict_list(git, dir.path(), cancel);
    ASSERT_FALSE(list.has_value());
    // The pointer is null when the error is of another type, so it is asserted before its fields
    // are read.
    const auto* failed = list.error().as<git_core::GitFailed>();
    ASSERT_NE(failed, nullptr) << list.error().message();
    // "-z" keeps paths unquoted, and "--no-optional-locks" keeps a status from taking the index
    // lock just to refresh it.
    EXPECT_EQ(failed->command, "--no-optional-locks status --porcelain=v2 -z --untracked-files=no");
    EXPECT_NE(failed->message.find("not a git repository"), std::string::npos) << failed->message;
}

}  // namespace
