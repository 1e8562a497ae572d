// The diff's records as the page reads them: every member written, nulls
// kept, escapes exact, and a record written ahead on the diff's worker the
// same as one written from its fields.
#include "app/commands/change_kind_json.hpp"
#include "app/commands/diff_json.hpp"
#include "git_core/repository/repository.hpp"
#include "tests/fixtures/diff_fixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using namespace git_core;
using app::commands::files_json;
using app::commands::page_json;
using app::commands::page_json_pieces;

// The page handed on in pieces, joined; and how many pieces it came in.
std::pair<std::string, std::size_t> joined_pieces(const diff::Page& page) {
    std::string text;
    std::size_t pieces = 0;
    page_json_pieces(page, [&](std::string_view piece) {
        text += piece;
        ++pieces;
        return true;
    });
    return {text, pieces};
}

TEST(DiffJson, EmptyListAndEmptyParts) {
    std::string out = "{";
    files_json(out, {}, true);
    EXPECT_EQ(out, R"({"files":[])");

    FileDiff f;
    f.status = ChangeKind::type_changed;
    f.path = "p";
    f.similarity = 0;
    out = "{\"a\":1";
    files_json(out, {f}, false);
    EXPECT_EQ(out, R"({"a":1,"files":[{"status":"type-changed","path":"p","oldPath":null,"oldId":null,"newId":null,)"
                   R"("similarity":0,"additions":0,"deletions":0,"hunks":[],"isBinary":false,"isLarge":false,)"
                   R"("isGenerated":false,"isTest":false,"isLossy":false}])");
}

TEST(DiffJson, LinesSpansAndEscapes) {
    DiffLine line{.kind = LineKind::added, .new_number = 3, .text = "caf\xc3\xa9 x\t\"\x1b", .spans = {{6, 7}}};
    DiffHunk hunk{.old_start = 1, .old_lines = 0, .new_start = 3, .new_lines = 1, .header = "@@", .lines = {line}};
    FileDiff f{.status = ChangeKind::added, .path = "a/b", .hunks = {hunk}};
    std::string out;
    files_json(out, {f}, true);
    EXPECT_NE(out.find(R"("lines":[{"kind":"added","oldNumber":null,"newNumber":3,"text":"caf)"
                       "\xc3\xa9"
                       R"( x\t\"\u001b","spans":[{"start":6,"end":7}],"noNewline":false}])"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("path":"a/b")"), std::string::npos);
}

TEST(DiffJson, ChangeKindNames) {
    std::string out;
    app::commands::change_kind_json(out, ChangeKind::type_changed);
    EXPECT_EQ(out, "\"type-changed\"");
}

// Large instalments write their records on the diff's finishing thread; what it
// wrote must be what the fields give.
TEST(DiffJson, RecordsWrittenAheadAsFromTheirFields) {
    fixtures::TestRepo repo;
    fixtures::write_many_changed(repo, 40);
    repo.git({"checkout", "-q", "-f", "main"});
    for (int i = 0; i < 40; i += 2)
        repo.write("many/f" + std::to_string(100000 + i), "new " + std::to_string(i) + " edited\xff\nmore\n");
    repo.write("many/f100001", "");
    auto handle = open_repository(repo.root());
    ASSERT_TRUE(handle.has_value());
    cli::GitProgram git;
    auto cancel = std::make_shared<git_core::cli::ReadCancelFlag>(false);
    for (const diff::DiffTarget& target :
         std::vector<diff::DiffTarget>{diff::CommitsTarget{"one", "two"}, diff::WorkingTreeTarget{diff::BaseHead{}}}) {
        SCOPED_TRACE(diff::target_log_text(target));
        // The text written ahead stands for the rows, which go with it: the
        // same diff without the writer keeps them to be written from.
        auto first_page = [&](diff::RecordWriter writer) {
            auto producer = diff::plan(git, **handle, target, {}, diff::kDiffPageSize, std::nullopt, *cancel, writer);
            EXPECT_TRUE(producer.has_value());
            auto page = producer->next_page(cancel);
            EXPECT_TRUE(page.has_value());
            return std::move(*page);
        };
        auto ahead_page = first_page(app::commands::record_json);
        ASSERT_GE(ahead_page.files.size(), 20u);
        for (const auto& f : ahead_page.files) {
            EXPECT_FALSE(f.rendered.empty()) << f.path;
            EXPECT_TRUE(f.hunks.empty()) << f.path;
        }
        auto plain_page = first_page(nullptr);
        std::string ahead, from_fields;
        files_json(ahead, ahead_page.files, true);
        files_json(from_fields, plain_page.files, true);
        EXPECT_EQ(ahead, from_fields);
        // The page handed on in pieces is the same page.
        std::string whole;
        page_json(whole, plain_page);
        EXPECT_EQ(joined_pieces(ahead_page).first, whole);
    }
}

// A commit that deletes each named text under gone/ and adds it under new/;
// its first page, each record written ahead by `writer` (or none).
struct AddedAndDeleted {
    fixtures::TestRepo repo;
    std::string change;

    explicit AddedAndDeleted(const std::vector<std::pair<std::string, std::string>>& cases) {
        for (const auto& [name, content] : cases) repo.write("gone/" + name, content);
        repo.commit("base");
        repo.git({"rm", "-q", "-r", "gone"});
        for (const auto& [name, content] : cases) repo.write("new/" + name, content);
        change = repo.commit("change");
    }

    git_core::diff::Page page(diff::RecordWriter writer) {
        auto handle = open_repository(repo.root());
        EXPECT_TRUE(handle.has_value());
        if (!handle) return {};
        cli::GitProgram git;
        auto cancel = std::make_shared<git_core::cli::ReadCancelFlag>(false);
        diff::DiffOptions options;
        options.renames = false;
        auto producer = diff::plan(git, **handle, diff::CommitTarget{change}, options, 1000, std::nullopt, *cancel,
                                   std::move(writer));
        EXPECT_TRUE(producer.has_value());
        if (!producer) return {};
        auto page = producer->next_page(cancel);
        EXPECT_TRUE(page.has_value());
        return page ? std::move(*page) : git_core::diff::Page{};
    }
};

// An added or deleted file written ahead from its blob's text reads as its
// rows written one by one.
TEST(DiffJson, WholeFilesWrittenAheadAsFromTheirRows) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"lines.txt", "a\nb\n"}, {"no_newline.txt", "a\nb"},           {"one.txt", "one"},
        {"blank.txt", "\n\n"},   {"crlf.txt", "x\r\ny\r\n"},           {"lossy.txt", "ok\nbad \xff\xe2\x82\n\"q\"\\\t"},
        {"empty.txt", ""},       {"nul.txt", std::string("a\0b\n", 4)}};
    AddedAndDeleted commit(cases);
    auto page_of = [&](diff::RecordWriter writer) { return commit.page(std::move(writer)); };
    auto ahead = page_of(app::commands::record_json);
    auto plain = page_of(nullptr);
    ASSERT_EQ(ahead.files.size(), 2 * cases.size());
    ASSERT_EQ(plain.files.size(), ahead.files.size());
    for (std::size_t i = 0; i < plain.files.size(); ++i)
        EXPECT_EQ(ahead.files[i].rendered, app::commands::record_json(plain.files[i])) << plain.files[i].path;
}

// A whole file of more than a mebibyte is not written ahead: its rows are
// written from the blob's text while its instalment is handed on, in pieces
// that join to the page written whole.
TEST(DiffJson, LargeWholeFilesHandedOnInPiecesAsWrittenWhole) {
    std::string large;
    for (int i = 0; large.size() <= (std::size_t{1} << 20); ++i)
        large += "line " + std::to_string(i) + (i % 1000 == 7 ? " \"q\"\t\xff\n" : " text\n");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"large.txt", large}, {"large_no_newline.txt", large + "end"}, {"small.txt", "a\nb\n"}};
    AddedAndDeleted commit(cases);
    auto page_of = [&](diff::RecordWriter writer) { return commit.page(std::move(writer)); };
    auto ahead = page_of(app::commands::record_json);
    auto plain = page_of(nullptr);
    ASSERT_EQ(ahead.files.size(), 2 * cases.size());
    for (const auto& f : ahead.files) EXPECT_EQ(f.rendered.empty(), !f.path.ends_with("small.txt")) << f.path;
    std::string whole;
    page_json(whole, plain);
    auto [joined, pieces] = joined_pieces(ahead);
    EXPECT_EQ(joined, whole);
    EXPECT_GT(pieces, 4u);
    // A sink that refuses a piece hears of no more.
    std::size_t offered = 0;
    page_json_pieces(ahead, [&](std::string_view) { return ++offered < 2; });
    EXPECT_EQ(offered, 2u);
}

}  // namespace
