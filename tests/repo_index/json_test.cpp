// The JSON text of the index records, byte for byte.
#include "repo_index/json.hpp"

#include <gtest/gtest.h>

using namespace repo_index;

namespace {

// append_json adds to the string it is given, so each record starts from an empty one. EXPECT is
// used because ASSERT needs a function that returns void.
std::string text_of(const RepoEntry& e) {
    std::string out;
    EXPECT_TRUE(append_json(out, e));
    return out;
}

std::string text_of(const Project& p) {
    std::string out;
    EXPECT_TRUE(append_json(out, p));
    return out;
}

}  // namespace

// Unset optionals are written as null and keep their keys, and the summary object is there even
// when nothing in it is known. The kind defaults to main and the flags to false.
TEST(IndexJson, EntryWithoutSummaryWritesEveryKeyAsNull) {
    RepoEntry e;
    e.path = "/src/r";
    e.name = "r";
    EXPECT_EQ(text_of(e),
              R"({"path":"/src/r","name":"r","kind":"main","parentPath":null,"scanRoot":null,)"
              R"("summary":{"currentBranch":null,"detached":false,"upstream":null,"ahead":null,"behind":null,)"
              R"("operation":null,"fetchedAt":null,"lastCommitAt":null,"lastCommitSubject":null,"dirty":null},)"
              R"("pinned":false,"lastOpenedAt":null,"refreshedAt":null,"missing":false})");
}

TEST(IndexJson, FullEntry) {
    RepoEntry e;
    e.path = "/src/wt";
    e.name = "wt";
    e.kind = RepoKind::worktree;
    e.parent_path = "/src/main";
    e.scan_root = "/src";
    e.summary.current_branch = "feature/x";
    e.summary.detached = true;
    e.summary.upstream = RepoUpstream{"origin/x", "origin", "x", "fork"};
    // The largest 32-bit unsigned value, which would come out as -1 if it passed through a signed
    // type of that width.
    e.summary.ahead = 4294967295u;
    e.summary.behind = 0;
    e.summary.operation = RepoOperation::cherry_pick;
    // Zero is a value and differs from unset: a writer that tested the number instead of its
    // presence would put null here.
    e.summary.fetched_at = 0;
    e.summary.last_commit_at = -1;
    e.summary.last_commit_subject = "Subject";
    e.summary.dirty = true;
    e.pinned = true;
    e.last_opened_at = 1700000000;
    // The largest signed 64-bit value. A detour through a double would round it up to
    // 9223372036854775808.
    e.refreshed_at = 9223372036854775807;
    e.missing = true;
    EXPECT_EQ(text_of(e),
              R"({"path":"/src/wt","name":"wt","kind":"worktree","parentPath":"/src/main","scanRoot":"/src",)"
              R"("summary":{"currentBranch":"feature/x","detached":true,)"
              R"("upstream":{"name":"origin/x","remote":"origin","branch":"x","pushRemote":"fork"},)"
              R"("ahead":4294967295,"behind":0,"operation":"cherry-pick","fetchedAt":0,"lastCommitAt":-1,)"
              R"("lastCommitSubject":"Subject","dirty":true},)"
              R"("pinned":true,"lastOpenedAt":1700000000,"refreshedAt":9223372036854775807,"missing":true})");
}

TEST(IndexJson, OperationTexts) {
    const std::pair<RepoOperation, const char*> cases[] = {
        {RepoOperation::none, "none"},     {RepoOperation::merge, "merge"},
        {RepoOperation::rebase, "rebase"}, {RepoOperation::cherry_pick, "cherry-pick"},
        {RepoOperation::revert, "revert"},
    };
    // Goes both ways, so the written text and the parser cannot drift apart. The hyphen in
    // "cherry-pick" shows that the texts are not simply the enumerator names.
    for (const auto& [op, text] : cases) {
        RepoSummary s;
        s.operation = op;
        EXPECT_EQ(to_json(s)["operation"], text);
        EXPECT_EQ(parse_operation(text), op);
    }
}

// The kind in the text follows from the folder: this test sets no kind, and a project with a
// folder is written as "folder", one without as "list".
TEST(IndexJson, Projects) {
    Project folder;
    folder.id = 7;
    folder.name = "src";
    folder.folder = "/src";
    folder.members = {{"/src/a", MemberOrigin::folder}, {"/x", MemberOrigin::hand}};
    folder.pinned = true;
    folder.opened_at = 0;
    folder.last_repository = "/src/a";
    folder.created_at = 1;
    folder.updated_at = 2;
    EXPECT_EQ(text_of(folder), R"({"id":7,"name":"src","kind":"folder","folder":"/src",)"
                               R"("members":[{"path":"/src/a","origin":"folder"},{"path":"/x","origin":"hand"}],)"
                               R"("pinned":true,"openedAt":0,"lastRepository":"/src/a","createdAt":1,"updatedAt":2})");

    Project list;
    list.id = -3;
    list.name = "mine";
    EXPECT_EQ(text_of(list), R"({"id":-3,"name":"mine","kind":"list","folder":null,"members":[],"pinned":false,)"
                             R"("openedAt":null,"lastRepository":null,"createdAt":0,"updatedAt":0})");

    // An array must hold exactly the text of the single record, so both ways of writing share one
    // format.
    auto both = dump_compact(to_json(std::vector<Project>{list}));
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, "[" + text_of(list) + "]");
}

TEST(IndexJson, StringsEscapeOnlyWhatJsonRequires) {
    RepoEntry e;
    e.path = std::string("a\"b\\c\b\t\n\f\r\x01\x1f\x7f/\xC3\xA9\xF0\x9F\x98\x80", 20);
    // The length is given (3 + 1 + 3) because a string built from the pointer alone would stop at
    // the zero byte.
    e.name = std::string("nul\0end", 7);
    const std::string text = text_of(e);
    EXPECT_EQ(text.substr(0, text.find(",\"kind\"")),
              "{\"path\":\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\x7f/\xC3\xA9\xF0\x9F\x98\x80\","
              "\"name\":\"nul\\u0000end\"");
}

TEST(IndexJson, InvalidUtf8FailsWithItsTextAndWritesNothing) {
    RepoEntry e;
    // The byte 0xFF cannot occur anywhere in UTF-8.
    e.path = "/src/\xFF";
    e.name = "r";
    // Not empty at the start, so that both a partial record and a cleared string would show after
    // the failure.
    std::string out = "kept";
    auto written = append_json(out, e);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(out, "kept");

    Project p;
    p.name = "p";
    // 0xC3 opens a two-byte character whose second byte is not there. It sits in a member's path,
    // so nested strings have to be checked too.
    p.members = {{"/\xC3", MemberOrigin::hand}};
    EXPECT_FALSE(append_json(out, p));
}
