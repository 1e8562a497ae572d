// highlight_file through the dispatcher: the answer and its ranges, the
// result cache shared by every source of the same text, the second colouring
// of an incomplete result, cancellation, and close_repository.
#include "app/commands/groups.hpp"
#include "git_core/blob/read_text.hpp"
#include "tests/app/dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using app_test::Backend;
using app_test::Json;
using fixtures::TestRepo;
namespace hl = syntax::highlight;

namespace {

// Passes false to Backend and adds three command groups itself; the tests call highlight_file,
// cancel_operation and close_repository through this dispatcher.
struct HighlightBackend : Backend {
    HighlightBackend() : Backend(false) {
        app::commands::register_highlight(*dispatcher);
        app::commands::register_watch(*dispatcher);
        app::commands::register_system(*dispatcher);
    }
    // The cache is divided by this key, so a test that looks into it or plants a record must use
    // the same form of the root as the command does.
    std::string root_key(const TestRepo& repo) { return app::path_key(repo.root()); }
};

// The operation id is fixed at "h1", and the cancel test waits for and cancels that very id.
// Change it in both places or in neither.
Json args(const TestRepo& repo, const std::string& path, Json at = {{"kind", "working-tree"}}) {
    return {{"repo", repo.root().string()}, {"at", std::move(at)}, {"path", path}, {"opId", "h1"}};
}

// Every line holds a keyword, so an empty line in an answer means that the ranges left it out. The
// last newline does not start a sixth line.
const std::string kFiveLines = "fn a() {}\nfn b() {}\nfn c() {}\nfn d() {}\nfn e() {}\n";

// Which lines (from 1) of an answer carry tokens, as "1,2,..".
std::string lines_with_tokens(const Json& answer) {
    std::string out;
    for (std::size_t i = 0; i < answer["lines"].size(); ++i)
        if (!answer["lines"][i].empty()) out += (out.empty() ? "" : ",") + std::to_string(i + 1);
    return out;
}

TEST(HighlightFileCommand, AnswersEveryLineAndLeavesLinesOutsideTheRangesEmpty) {
    TestRepo repo;
    repo.write("a.rs", kFiveLines);
    HighlightBackend b;
    auto whole = b.call("highlight_file", args(repo, "a.rs"));
    ASSERT_TRUE(whole.ok) << whole.value.dump();
    // Compares the raw text so that key order is checked too. The first token covers "fn" from 0
    // to 2, so end is exclusive.
    EXPECT_EQ(whole.value.dump().substr(0, 72),
              R"({"syntax":"Rust","lines":[[{"start":0,"end":2,"class":"keyword"},{"start)");
    EXPECT_EQ(whole.value["complete"], true);
    // Ranges count lines from 1 and include both ends, so 2 to 3 gives two lines. Null means the
    // whole file, but an empty array means no line at all. Bounds outside the file are cut to it
    // (4 to 99 gives 4 and 5), a reversed range is empty, and a range may also be written as a
    // pair. Overlaps and order do not matter.
    struct Case {
        Json ranges;
        std::string lines;
    } cases[] = {
        {nullptr, "1,2,3,4,5"},
        {Json::array(), ""},
        {Json::parse(R"([{"start":2,"end":3}])"), "2,3"},
        {Json::parse(R"([{"start":0,"end":3}])"), "1,2,3"},
        {Json::parse(R"([{"start":0,"end":0}])"), ""},
        {Json::parse(R"([{"start":5,"end":2}])"), ""},
        {Json::parse(R"([{"start":4,"end":99,"extra":true}])"), "4,5"},
        {Json::parse(R"([[2,3],{"start":3,"end":3},[1,1]])"), "1,2,3"},
    };
    for (const Case& c : cases) {
        Json a = args(repo, "a.rs");
        a["ranges"] = c.ranges;
        // Each row asks for the same path and text, so ranges may narrow only the answer, not the
        // result kept for later calls: the second row empties every line, yet the third still
        // shows 2 and 3.
        auto answer = b.call("highlight_file", a);
        ASSERT_TRUE(answer.ok) << c.ranges.dump();
        EXPECT_EQ(answer.value["lines"].size(), 5u) << c.ranges.dump();
        EXPECT_EQ(lines_with_tokens(answer.value), c.lines) << c.ranges.dump();
    }
    // Malformed ranges are refused while the arguments are decoded, so the answer is a plain
    // string and not a record with a code. A reversed range, by contrast, is well formed and
    // merely selects nothing.
    for (const char* bad : {R"([[2]])", R"([[2,3,4]])", R"([{"start":2}])", R"([{"start":-1,"end":2}])", R"("1-2")"}) {
        Json a = args(repo, "a.rs");
        a["ranges"] = Json::parse(bad);
        auto answer = b.call("highlight_file", a);
        EXPECT_FALSE(answer.ok) << bad;
        EXPECT_TRUE(answer.value.is_string() &&
                    answer.value.get<std::string>().starts_with("invalid args `ranges` for command `highlight_file`: "))
            << answer.value.dump();
    }
}

TEST(HighlightFileCommand, BinaryFilesAndUncolouredTexts) {
    TestRepo repo;
    // The explicit length keeps the byte after the NUL; without it the string would end at "fn"
    // and the file would not be binary.
    repo.write("bin.rs", std::string("fn\0x", 4));
    repo.write("notes.txt", "hello\n");
    repo.write("empty.rs", "");
    HighlightBackend b;
    auto binary = b.call("highlight_file", args(repo, "bin.rs"));
    EXPECT_EQ(binary.value.dump(), R"({"syntax":null,"lines":[],"complete":true})");
    EXPECT_TRUE(b.state->highlight_cache.keys(b.root_key(repo)).empty()) << "binary content is never cached";
    auto plain = b.call("highlight_file", args(repo, "notes.txt"));
    EXPECT_EQ(plain.value.dump(), R"({"syntax":null,"lines":[],"complete":true})");
    auto empty = b.call("highlight_file", args(repo, "empty.rs"));
    EXPECT_EQ(empty.value.dump(), R"({"syntax":"Rust","lines":[],"complete":true})");
    // The two entries are notes.txt, which has no syntax, and empty.rs, which has one but no
    // lines. The binary file and its answer leave no trace here.
    EXPECT_EQ(b.state->highlight_cache.keys(b.root_key(repo)).size(), 2u)
        << "uncoloured texts are cached with weight 0";
    auto missing = b.call("highlight_file", args(repo, "gone.rs"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value["code"], "refs.not_found");
}

// A record that no colouring of the file would give: an answer carrying it
// came from the cache.
std::shared_ptr<const hl::HighlightResult> planted(std::size_t lines, bool complete) {
    auto r = std::make_shared<hl::HighlightResult>();
    r->syntax = "Planted";
    r->lines.assign(lines, {hl::HighlightToken{0, 1, hl::TokenClass::number}});
    r->complete = complete;
    return r;
}

TEST(HighlightFileCommand, TheSameTextFromAnotherSourceIsAnsweredFromTheCache) {
    TestRepo repo;
    // The commit leaves the same text in the working tree, the index and HEAD, so the three
    // sources lead to one content key.
    repo.commit("one", "a.rs", kFiveLines);
    HighlightBackend b;
    // The key is made from the path text and the content, not from the source. Computing it here
    // lets the test plant a record before the first call, where a real colouring would answer
    // "Rust".
    const std::string key = git_core::blob::content_key("a.rs", kFiveLines);
    b.state->highlight_cache.insert(b.root_key(repo), key, planted(5, true), false);
    for (Json at :
         {Json{{"kind", "working-tree"}}, Json{{"kind", "revision"}, {"rev", "HEAD"}}, Json{{"kind", "index"}}}) {
        auto answer = b.call("highlight_file", args(repo, "a.rs", at));
        EXPECT_EQ(answer.value["syntax"], "Planted") << at.dump();
    }
    // Another path text is another key.
    repo.write("b.rs", kFiveLines);
    EXPECT_EQ(b.call("highlight_file", args(repo, "b.rs")).value["syntax"], "Rust");
}

// Length is the number of lines in the record. A new colouring of this file has five, so a cached
// record of two is replaced, while one of five or nine is kept even though it is incomplete.
// Either way the entry is marked retried, which stops the same text from being coloured again on
// every call.
TEST(HighlightFileCommand, AnIncompleteResultIsColouredOnceMoreAndTheLongerKept) {
    TestRepo repo;
    repo.write("a.rs", kFiveLines);
    HighlightBackend b;
    const std::string root = b.root_key(repo);
    const std::string key = git_core::blob::content_key("a.rs", kFiveLines);

    // Shorter than a new colouring: the new one replaces it.
    b.state->highlight_cache.insert(root, key, planted(2, false), false);
    auto answer = b.call("highlight_file", args(repo, "a.rs"));
    EXPECT_EQ(answer.value["syntax"], "Rust");
    EXPECT_EQ(answer.value["complete"], true);
    EXPECT_TRUE(b.state->highlight_cache.lookup(root, key)->retried);

    // Longer (or as long): the cached record stays, marked retried, and is
    // answered unchanged from then on.
    for (std::size_t cached : {std::size_t{5}, std::size_t{9}}) {
        b.state->highlight_cache.insert(root, key, planted(cached, false), false);
        // The first call makes the second attempt and keeps the planted record; the next one must
        // find it marked and give the same answer.
        for (int call = 0; call < 2; ++call) {
            auto kept = b.call("highlight_file", args(repo, "a.rs"));
            EXPECT_EQ(kept.value["syntax"], "Planted") << cached;
            EXPECT_EQ(kept.value["lines"].size(), cached);
            EXPECT_EQ(kept.value["complete"], false);
        }
        EXPECT_TRUE(b.state->highlight_cache.lookup(root, key)->retried);
    }
}

TEST(HighlightFileCommand, CloseRepositoryForgetsItsEntries) {
    TestRepo repo;
    repo.write("a.rs", kFiveLines);
    // Both repositories hold the same path and text, so their entries have equal content keys and
    // differ only by root. Closing one must not remove the other's.
    TestRepo other;
    other.write("a.rs", kFiveLines);
    HighlightBackend b;
    ASSERT_TRUE(b.call("highlight_file", args(repo, "a.rs")).ok);
    ASSERT_TRUE(b.call("highlight_file", args(other, "a.rs")).ok);
    ASSERT_EQ(b.state->highlight_cache.keys(b.root_key(repo)).size(), 1u);
    EXPECT_EQ(b.call("close_repository", {{"root", repo.root().string()}}).value, true);
    EXPECT_TRUE(b.state->highlight_cache.keys(b.root_key(repo)).empty());
    EXPECT_EQ(b.state->highlight_cache.keys(b.root_key(other)).size(), 1u);
}

TEST(HighlightFileCommand, CancelledColouringAnswersOpCancelledAndCachesNothing) {
    TestRepo repo;
    std::string big;
    for (int i = 0; i < 2000; ++i) big += kFiveLines;  // 10,000 lines: many checkpoints
    repo.write("big.rs", big);
    HighlightBackend b;
    auto sent = b.send("highlight_file", args(repo, "big.rs"));
    while (!b.registered("h1") && !sent.responder->answered()) std::this_thread::yield();
    // The loop above waits until h1 is registered, because a cancel sent sooner could find no
    // operation to stop. It also ends once an answer is there, so a quick colouring can't leave it
    // spinning.
    b.call("cancel_operation", {{"opId", "h1"}});
    auto answer = sent.responder->wait();
    ASSERT_TRUE(answer);
    // The colouring may still win the race and answer normally, which says nothing about
    // cancelling, so the test is then skipped. When the cancel wins, no partial result may stay in
    // the cache, where a later call could be given it.
    if (answer->value.contains("code")) {
        EXPECT_EQ(answer->value, (Json{{"code", "op.cancelled"}, {"message", "operation cancelled"}}));
        EXPECT_TRUE(b.state->highlight_cache.keys(b.root_key(repo)).empty());
    } else {
        GTEST_SKIP() << "the colouring ended before the cancel arrived";
    }
}

}  // namespace
