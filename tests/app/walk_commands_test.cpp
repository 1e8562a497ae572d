/*
 * Drives the walk commands through the back end's dispatch and checks what they stream.
 * walk_commits opens a walk and sends its first instalments, walk_continue and walk_skip send the
 * next, walk_pages reads earlier ones again, and a walk ends by close_walk, idle eviction or the
 * closing of its repository. Streams are compared with each other and with git's own rev-list and
 * log. A call's answer and its stream are separate, so the helpers wait for the terminal message
 * after an answer that succeeded. Later tests hold a stream midway, race threads, or put a script
 * in git's place to watch its process end.
 */
#include "app/ops.hpp"
#include "dispatch_harness.hpp"
#include "tests/fixtures/history.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <future>
#include <map>
#include <set>
#include <thread>

namespace {

using app_test::Backend;
using app_test::Json;
using app_test::RecordingChannel;

// Stands for the channel in a command's JSON; the channel object itself is handed to the harness
// beside the arguments.
Json channel_ref() { return Json{{"__channel__", 1}}; }

// A repository of 1,200 generated commits on four branches, made once.
class WalkCommandsTest : public ::testing::Test {
protected:
    // One import serves the whole suite because its tests only read the repository. A test that
    // committed here would upset the others, which count on 1,200 commits and on where the
    // branches stand. The reset brings index and work tree in line with the imported main.
    static void SetUpTestSuite() {
        repo = new fixtures::TestRepo();
        fixtures::import_stream(repo->root(), fixtures::generated_stream(1200, 4));
        repo->git({"reset", "-q", "--hard", "main"});
    }
    static void TearDownTestSuite() {
        delete repo;
        repo = nullptr;
    }
    static fixtures::TestRepo* repo;

    // New for each test, so walk ids start at walk-1 every time, which the tests that name ids
    // rely on.
    Backend b;

    struct Streamed {
        app_test::RecordingResponder::Answer answer;
        std::vector<Json> messages;
    };
    // Each call gets its own channel, so the messages belong to that call alone. A refused call
    // may never send a terminal message, so its messages are taken as they stand instead of waited
    // for.
    Streamed stream(const std::string& command, Json args) {
        auto channel = std::make_shared<RecordingChannel>();
        args["onPage"] = channel_ref();
        auto answer = b.call(command, args, channel);
        if (!answer.ok) return {answer, channel->messages()};
        return {answer, channel->wait_terminal()};
    }
    Streamed start(Json scope, Json options, std::uint32_t max_pages, const std::string& op = "w") {
        return stream("walk_commits", Json{{"repo", repo->root().string()},
                                           {"scope", std::move(scope)},
                                           {"options", std::move(options)},
                                           {"maxPages", max_pages},
                                           {"opId", op}});
    }
    // `next_index` is the number the first instalment sent will carry; callers pass the one
    // collect left in its last parameter.
    Streamed more(const std::string& walk_id, std::uint32_t next_index, std::uint32_t max_pages) {
        return stream("walk_continue",
                      Json{{"walkId", walk_id}, {"nextIndex", next_index}, {"maxPages", max_pages}, {"opId", "c"}});
    }
    // Takes the mutex because the back end's threads change the same map.
    bool open(const std::string& walk_id) {
        std::lock_guard lock(b.state->walks_mutex);
        return b.state->walks.contains(walk_id);
    }
};
fixtures::TestRepo* WalkCommandsTest::repo = nullptr;

// The hashes of the instalments, checking seq (from 0 per call) and index (running on).
std::vector<std::string> collect(const std::vector<Json>& messages, std::uint32_t first_index, std::string& walk_id,
                                 bool& done, std::uint32_t& next_index) {
    // `walk_id` and `done` keep the caller's values when no page came; otherwise they hold what
    // the last page said.
    std::vector<std::string> hashes;
    std::uint32_t seq = 0;
    for (const Json& m : messages) {
        // The terminal message has no data to read and takes no part in the numbering.
        if (m["kind"] != "page") continue;
        EXPECT_EQ(m["seq"], seq++);
        EXPECT_EQ(m["data"]["index"], first_index++);
        walk_id = m["data"]["walkId"];
        done = m["data"]["done"];
        for (const Json& row : m["data"]["commits"]) hashes.push_back(row["hash"]);
    }
    // Counted up once for each page, so it is now the index to ask for next: three pages from
    // index 0 leave 3.
    next_index = first_index;
    return hashes;
}

TEST_F(WalkCommandsTest, ContinuedPagesEqualOneWalk) {
    // 1,200 commits in pages of 500 fill three pages, well under the 64 allowed, so this one call
    // reaches the end and serves as the measure for the pieced walks below.
    auto whole = start(Json{{"kind", "all"}}, Json{{"pageSize", 500}, {"order", "date-topo"}}, 64);
    ASSERT_TRUE(whole.answer.ok) << whole.answer.value.dump();
    EXPECT_EQ(whole.messages.back(), (Json{{"kind", "done"}}));
    std::string id;
    bool done = false;
    std::uint32_t next = 0;
    std::vector<std::string> expected = collect(whole.messages, 0, id, done, next);
    EXPECT_TRUE(done);
    EXPECT_TRUE(open(id)) << "a finished walk is kept for its pages until it is closed";
    // Compared as sets: rev-list without an order flag need not list commits in the walk's
    // date-topo order. The order is checked below, between whole and continued walks.
    std::vector<std::string> all = fixtures::rev_list(repo->root(), {"--all", "HEAD"});
    EXPECT_EQ(std::set<std::string>(expected.begin(), expected.end()), std::set<std::string>(all.begin(), all.end()));

    for (std::uint32_t page_size : {1u, 7u, 500u})
        for (std::uint32_t max_pages : {1u, 3u, 64u}) {
            if (page_size == 1 && max_pages != 64) continue;  // 1,200 calls add nothing
            auto first = start(Json{{"kind", "all"}}, Json{{"pageSize", page_size}, {"order", "date-topo"}}, max_pages);
            ASSERT_TRUE(first.answer.ok);
            std::vector<std::string> joined = collect(first.messages, 0, id, done, next);
            int calls = 0;
            // The bound turns a walk that never reports its end into a failed comparison instead
            // of an endless loop. The longest run, 7 rows and one page a call, needs about 172
            // pages.
            while (!done && ++calls < 2000) {
                EXPECT_TRUE(open(id));
                auto page = more(id, next, max_pages);
                ASSERT_TRUE(page.answer.ok) << page.answer.value.dump();
                EXPECT_EQ(page.messages.back(), (Json{{"kind", "done"}}));
                // `next` is both the index expected first and the one written back. That works
                // because the first is passed by value, copied before collect assigns the second.
                auto rows = collect(page.messages, next, id, done, next);
                joined.insert(joined.end(), rows.begin(), rows.end());
            }
            EXPECT_EQ(joined, expected) << page_size << " x " << max_pages;
            // Past its end a walk has one empty last instalment more.
            auto after = more(id, next, 3);
            // Three instalments were asked for, but only the empty one and the terminal message
            // come.
            ASSERT_EQ(after.messages.size(), 2u);
            EXPECT_EQ(after.messages[0]["data"]["index"], next);
            EXPECT_EQ(after.messages[0]["data"]["commits"], Json::array());
            EXPECT_EQ(after.messages[0]["data"]["done"], true);
            EXPECT_EQ(b.call("close_walk", Json{{"walkId", id}}).value, Json(true));
        }
}

// The instalments a walk sent, read again by walk_pages in runs of any length: each
// equal to its first sending, lanes included, and the rows what git log says.
TEST_F(WalkCommandsTest, PagesReadAgainAreThePagesSent) {
    std::map<std::string, std::string> logged;  // hash -> parents, author, time, subject and body as git log gives them
    // Fields are parted by \x1f and records ended by \x1e, since a newline can stand inside a
    // commit's body and could not mark where a record ends.
    std::string text = fixtures::git(repo->root(),
                                     {"log", "--all", "--format=%H%x1f%P%x1f%an <%ae> %at%x1f%s%x1f%b%x1e"});
    for (std::size_t at = 0, end; (end = text.find('\x1e', at)) != std::string::npos; at = end + 1) {
        // git log also writes a newline between records, so each one after the first starts with a
        // newline that is not part of the hash.
        std::string record = text.substr(at, end - at);
        while (!record.empty() && record.front() == '\n') record.erase(0, 1);
        std::size_t cut = record.find('\x1f');
        // The hash becomes the key and the rest stays one string, separators included, to be
        // compared whole with what as_logged builds.
        logged[record.substr(0, cut)] = record.substr(cut + 1);
    }
    // Puts a row back into the text git log printed for it: parents joined by spaces, then author
    // and time, subject and body, in the order of the format above. git's %b ends a body with a
    // newline that the row's body lacks, so one is added unless the body is empty.
    auto as_logged = [](const Json& row) {
        std::string parents;
        for (const Json& p : row["parents"]) parents += (parents.empty() ? "" : " ") + p.get<std::string>();
        std::string body = row["body"];
        return fmt::format("{}\x1f{} <{}> {}\x1f{}\x1f{}{}", parents, row["author"]["name"].get<std::string>(),
                           row["author"]["email"].get<std::string>(), row["author"]["time"].get<std::int64_t>(),
                           row["subject"].get<std::string>(), body, body.empty() ? "" : "\n");
    };
    struct Case {
        const char* label;
        Json scope, options;
    };
    // Both orders and both kinds of filter, with pages small enough that each case spreads over
    // more than two instalments, as asserted below; otherwise the runs of several pages would have
    // little to read.
    std::vector<Case> cases = {
        {"lanes, date-topo", Json{{"kind", "all"}}, Json{{"pageSize", 50}, {"order", "date-topo"}}},
        {"lanes, lazy", Json{{"kind", "refs"}, {"names", {"refs/heads/b1", "refs/heads/main"}}},
         Json{{"pageSize", 7}, {"order", "lazy"}}},
        {"text filter", Json{{"kind", "all"}}, Json{{"pageSize", 9}, {"order", "lazy"}, {"filter", {{"text", "1"}}}}},
        {"path filter", Json{{"kind", "all"}},
         Json{{"pageSize", 2}, {"order", "date-topo"}, {"filter", {{"paths", {"d3"}}}}}},
    };
    for (const Case& c : cases) {
        auto first = start(c.scope, c.options, 64);
        ASSERT_TRUE(first.answer.ok) << c.label;
        std::vector<Json> sent;
        for (const Json& m : first.messages)
            if (m["kind"] == "page") sent.push_back(m["data"]);
        std::string id = sent.at(0)["walkId"];
        while (!sent.back()["done"].get<bool>()) {
            // Pages are numbered from 0 without gaps, so the count received so far is the next
            // index.
            auto page = more(id, static_cast<std::uint32_t>(sent.size()), 64);
            ASSERT_TRUE(page.answer.ok) << c.label;
            for (const Json& m : page.messages)
                if (m["kind"] == "page") sent.push_back(m["data"]);
        }
        ASSERT_GT(sent.size(), 2u) << c.label;
        std::vector<Json> again;
        // Runs of 1, 2, 3, 4 and then 1 again start at 0, 1, 3, 6, 10 and 11. The index must move
        // by the run just read before the run changes, or pages would be skipped. The last run may
        // ask past the end and gets only what is there.
        for (std::uint32_t index = 0, run = 1; index < sent.size(); index += run, run = run % 4 + 1) {
            auto read = stream("walk_pages", Json{{"walkId", id}, {"index", index}, {"maxPages", run}, {"opId", "p"}});
            ASSERT_TRUE(read.answer.ok) << c.label << read.answer.value.dump();
            EXPECT_EQ(read.messages.back(), (Json{{"kind", "done"}}));
            for (const Json& m : read.messages)
                if (m["kind"] == "page") again.push_back(m["data"]);
        }
        EXPECT_EQ(again, sent) << c.label;
        std::size_t rows = 0;
        for (const Json& page : again)
            for (const Json& row : page["commits"]) {
                ++rows;
                // A hash git log did not list makes operator[] add an empty string, which then
                // fails the comparison.
                EXPECT_EQ(as_logged(row), logged[row["hash"]]) << c.label << " " << row["hash"];
            }
        // Guards against a filter that matches nothing, which would let the loop above pass
        // without comparing a row.
        EXPECT_GT(rows, 0u) << c.label;
        // Past the instalments made, nothing; a closed walk is unknown.
        auto past = stream("walk_pages", Json{{"walkId", id}, {"index", sent.size()}, {"maxPages", 2}, {"opId", "p"}});
        EXPECT_EQ(past.messages, (std::vector<Json>{Json{{"kind", "done"}}})) << c.label;
        EXPECT_EQ(b.call("close_walk", Json{{"walkId", id}}).value, Json(true));
        auto closed = stream("walk_pages", Json{{"walkId", id}, {"index", 0}, {"maxPages", 1}, {"opId", "p"}});
        EXPECT_EQ(closed.answer.value,
                  app_test::error_json("op.unknown_walk", fmt::format("Walk {} is not open any more", id)));
    }
}

// walk_skip walks on as walk_continue does, each instalment sent without its rows:
// their count, the rows with refs, the authors and the last row. walk_pages
// then reads the rows of those instalments as walk_continue would have sent them.
TEST_F(WalkCommandsTest, SkippedPagesHoldWhatTheirRowsHold) {
    const Json scope{{"kind", "all"}};
    // Instalments of 2: the four branch tips, which carry refs, fall past the first one.
    const Json options{{"pageSize", 2}, {"order", "lazy"}};
    auto pages_of = [](const std::vector<Json>& messages, std::vector<Json>& into) {
        for (const Json& m : messages)
            if (m["kind"] == "page") into.push_back(m["data"]);
    };
    std::vector<Json> whole, skipped;
    // Two walks with the same scope and options are compared: this one sends all its rows and
    // serves as the measure, the second is skipped through after its first instalment.
    pages_of(start(scope, options, 1).messages, whole);
    const std::string whole_id = whole[0]["walkId"];
    while (!whole.back()["done"].get<bool>())
        pages_of(more(whole_id, static_cast<std::uint32_t>(whole.size()), 64).messages, whole);
    ASSERT_GT(whole.size(), 10u);

    pages_of(start(scope, options, 1).messages, skipped);
    const std::string id = skipped[0]["walkId"];
    while (!skipped.back()["done"].get<bool>()) {
        auto page = stream("walk_skip",
                           Json{{"walkId", id}, {"nextIndex", skipped.size()}, {"maxPages", 64}, {"opId", "s"}});
        ASSERT_TRUE(page.answer.ok) << page.answer.value.dump();
        pages_of(page.messages, skipped);
    }
    ASSERT_EQ(skipped.size(), whole.size());
    std::size_t marked = 0;
    // Starts at 1 because walk_commits sent instalment 0 of both walks with its rows.
    for (std::size_t index = 1; index < whole.size(); ++index) {
        const Json& rows = whole[index]["commits"];
        Json expected_marked = Json::array(), authors = Json::array();
        // Maps a name to its place in `authors`, which lists authors in the order they first
        // appear in the instalment. Rows by A, B, A give A with count 2, then B with count 1; the
        // email is that of the name's first row.
        std::map<std::string, std::size_t> author_at;
        for (std::size_t at = 0; at < rows.size(); ++at) {
            // `at` is the row's position within its own instalment, not within the walk.
            if (!rows[at]["refs"].empty()) expected_marked.push_back(Json{{"at", at}, {"row", rows[at]}});
            const std::string name = rows[at]["author"]["name"];
            auto [it, added] = author_at.try_emplace(name, authors.size());
            if (added) authors.push_back(Json{{"name", name}, {"email", rows[at]["author"]["email"]}, {"count", 0}});
            authors[it->second]["count"] = authors[it->second]["count"].get<int>() + 1;
        }
        marked += expected_marked.size();
        // The whole message is compared, so an extra or missing key fails as well. `last` is null
        // for an instalment with no rows.
        const Json expected{{"walkId", id},
                            {"index", index},
                            {"count", rows.size()},
                            {"marked", expected_marked},
                            {"authors", authors},
                            {"last", rows.empty() ? Json(nullptr) : rows.back()},
                            {"done", whole[index]["done"]}};
        EXPECT_EQ(skipped[index], expected) << index;
    }
    // Makes sure some row with refs was met past the first instalment; otherwise `marked` would
    // only have been compared while empty.
    EXPECT_GT(marked, 0u);
    std::vector<Json> again;
    // Asks from index 1, the first instalment that was sent without its rows, and gets at most 64,
    // each matched with the same index of the full walk.
    pages_of(stream("walk_pages", Json{{"walkId", id}, {"index", 1}, {"maxPages", 64}, {"opId", "p"}}).messages, again);
    ASSERT_FALSE(again.empty());
    for (std::size_t at = 0; at < again.size(); ++at) EXPECT_EQ(again[at]["commits"], whole[1 + at]["commits"]) << at;
}

// A walk still walking reads its earlier instalments again and then goes on where it stood.
TEST_F(WalkCommandsTest, ReadingPagesAgainLeavesTheWalkWhereItWas) {
    // 1,200 commits in pages of 30 make 40 instalments, so one call gives the full list that the
    // pieces below are cut from.
    auto whole = start(Json{{"kind", "all"}}, Json{{"pageSize", 30}, {"order", "lazy"}}, 64);
    std::string id;
    bool done = false;
    std::uint32_t next = 0;
    std::vector<std::string> expected = collect(whole.messages, 0, id, done, next);

    auto first = start(Json{{"kind", "all"}}, Json{{"pageSize", 30}, {"order", "lazy"}}, 3);
    std::vector<std::string> joined = collect(first.messages, 0, id, done, next);
    // Asks for 64 from index 1, but only instalments 0 to 2 have been made, so two come back: rows
    // 30 to 89, with 3 as the next index.
    auto again = stream("walk_pages", Json{{"walkId", id}, {"index", 1}, {"maxPages", 64}, {"opId", "p"}});
    std::uint32_t read_next = 0;
    std::string read_id;
    EXPECT_EQ(collect(again.messages, 1, read_id, done, read_next),
              std::vector<std::string>(expected.begin() + 30, expected.begin() + 90));
    EXPECT_EQ(read_next, 3u);
    // `next` is still 3 from the walk's own first call, as the re-reading wrote to `read_next`.
    // Two more pages bring rows 90 to 149, making 150 in all with no gap or repeat where the
    // re-reading happened.
    auto rest = more(id, next, 2);
    auto more_rows = collect(rest.messages, next, id, done, next);
    joined.insert(joined.end(), more_rows.begin(), more_rows.end());
    EXPECT_EQ(joined, std::vector<std::string>(expected.begin(), expected.begin() + 150));
}

TEST_F(WalkCommandsTest, IdsCountUpAndCloseForgetsTheWalk) {
    auto one = start(Json{{"kind", "ref"}, {"name", "main"}}, Json{{"pageSize", 5}, {"order", "lazy"}}, 0);
    auto two = start(Json{{"kind", "ref"}, {"name", "main"}}, Json{{"pageSize", 5}, {"order", "lazy"}}, 1);
    ASSERT_TRUE(one.answer.ok && two.answer.ok);
    EXPECT_EQ(one.messages.size(), 2u);  // maxPages 0 sends one instalment
    EXPECT_EQ(one.messages[0]["data"]["walkId"], "walk-1");
    EXPECT_EQ(two.messages[0]["data"]["walkId"], "walk-2");
    EXPECT_TRUE(open("walk-1"));
    // True only for the call that removes the walk; a second close and an id never given out both
    // answer false and are no error.
    EXPECT_EQ(b.call("close_walk", Json{{"walkId", "walk-1"}}).value, Json(true));
    EXPECT_EQ(b.call("close_walk", Json{{"walkId", "walk-1"}}).value, Json(false));
    EXPECT_EQ(b.call("close_walk", Json{{"walkId", "walk-99"}}).value, Json(false));
    EXPECT_FALSE(open("walk-1"));
    auto closed = more("walk-1", 1, 1);
    EXPECT_EQ(closed.answer.value, app_test::error_json("op.unknown_walk", "Walk walk-1 is not open any more"));
    EXPECT_TRUE(closed.messages.empty());
    // Continuing from index 7 numbers the instalments from 7.
    auto continued = more("walk-2", 7, 2);
    ASSERT_TRUE(continued.answer.ok);
    EXPECT_EQ(continued.messages[0]["seq"], 0);
    EXPECT_EQ(continued.messages[0]["data"]["index"], 7);
    EXPECT_EQ(continued.messages[1]["data"]["index"], 8);
}

TEST_F(WalkCommandsTest, RowsAndPathWalks) {
    auto page = start(Json{{"kind", "refs"}, {"names", {"refs/heads/main"}}},
                      Json{{"pageSize", 3}, {"order", "date-topo"}}, 1);
    ASSERT_TRUE(page.answer.ok);
    const Json& row = page.messages[0]["data"]["commits"][0];
    // The keys are compared as a list, so their order is checked as well as their names.
    std::vector<std::string> keys;
    for (auto& [k, v] : row.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"hash", "parents", "author", "committer", "subject", "body", "refs",
                                              "lane", "edges", "overflow"}));
    EXPECT_EQ(row["hash"], repo->rev("main"));
    // main is checked out, so HEAD is on its tip too, and b0 points at the same commit.
    EXPECT_EQ(row["refs"], (Json{"HEAD", "b0", "main"}));

    auto paths = start(Json{{"kind", "all"}},
                       Json{{"pageSize", 500}, {"order", "date-topo"}, {"filter", {{"paths", {"d3"}}}}}, 64);
    ASSERT_TRUE(paths.answer.ok) << paths.answer.value.dump();
    std::string id;
    bool done = false;
    std::uint32_t next = 0;
    // Compared as lists, order included: date-topo is matched with git's --date-order.
    // `:(literal)` makes git take d3 as a plain path and not as a pattern.
    EXPECT_EQ(collect(paths.messages, 0, id, done, next),
              fixtures::rev_list(repo->root(), {"--date-order", "--all", "HEAD", "--", ":(literal)d3"}));
    // Array forms of the options and the filter.
    auto arrays = start(Json{{"kind", "all"}},
                        Json::array({500, "lazy", Json::array({nullptr, nullptr, nullptr, nullptr, {"d3"}})}), 64);
    ASSERT_TRUE(arrays.answer.ok) << arrays.answer.value.dump();
    // The arrays give the values by position: page size, order, filter, and within the filter four
    // nulls before the paths. The lazy order is matched with rev-list given no order flag.
    EXPECT_EQ(collect(arrays.messages, 0, id, done, next),
              fixtures::rev_list(repo->root(), {"--all", "HEAD", "--", ":(literal)d3"}));
}

TEST_F(WalkCommandsTest, BadInputIsRefusedBeforeAnyWork) {
    // One over each limit: 2000 names and 20 paths are the most allowed.
    std::vector<std::string> many(2001, "HEAD");
    std::vector<std::string> paths21(21, "a");
    // `name` is the argument the refusal must blame, which may lie deep inside the scope or the
    // filter.
    struct Case {
        Json scope;
        Json filter;
        std::string name, detail;
    };
    // Names in a list share one reason whether the refs/ start is missing, nothing follows refs,
    // or a control character is inside, while a single name gets the exact reason. The path with
    // both a tab and `..` is refused for its shape, and the message shows the tab escaped. A null
    // filter stands for no filter.
    std::vector<Case> cases = {
        {Json{{"kind", "refs"}, {"names", many}}, nullptr, "names", "more than 2000 names"},
        {Json{{"kind", "refs"}, {"names", {"main"}}}, nullptr, "names", "a name that is no full ref name"},
        {Json{{"kind", "refs"}, {"names", {"refs"}}}, nullptr, "names", "a name that is no full ref name"},
        {Json{{"kind", "refs"}, {"names", {"refs/a\tb"}}}, nullptr, "names", "a name that is no full ref name"},
        {Json{{"kind", "ref"}, {"name", "--all"}}, nullptr, "name", "starts with a dash"},
        {Json{{"kind", "ref"}, {"name", "main\n^main"}}, nullptr, "name", "a control character"},
        {Json{{"kind", "range"}, {"exclude", "main"}, {"include", "-n1"}}, nullptr, "include", "starts with a dash"},
        {Json{{"kind", "range"}, {"exclude", " "}, {"include", "main"}}, nullptr, "exclude", "empty"},
        {Json{{"kind", "all"}}, Json{{"text", std::string(201, 'x')}}, "text", "longer than 200 characters"},
        {Json{{"kind", "all"}}, Json{{"author", std::string(201, 'x')}}, "author", "longer than 200 characters"},
        {Json{{"kind", "all"}}, Json{{"paths", paths21}}, "paths", "more than 20 paths"},
        {Json{{"kind", "all"}}, Json{{"paths", {"../x"}}}, "paths", "\"../x\" is not a repository-relative path"},
        {Json{{"kind", "all"}}, Json{{"paths", {"-a"}}}, "paths", "\"-a\" is not a repository-relative path"},
        {Json{{"kind", "all"}}, Json{{"paths", {"C:x"}}}, "paths", "\"C:x\" is not a repository-relative path"},
        {Json{{"kind", "all"}}, Json{{"paths", {"a\tb/.."}}}, "paths",
         "\"a\\tb/..\" is not a repository-relative path"},
        // git would read the argument only up to the NUL and filter on "a".
        {Json{{"kind", "all"}}, Json{{"paths", {std::string("a\0b", 3)}}}, "paths", "a control character"},
        {Json{{"kind", "all"}}, Json{{"paths", {"a", "b\nc"}}}, "paths", "a control character"},
        {Json{{"kind", "all"}}, Json{{"since", 101}, {"until", 100}}, "since", "later than until"},
    };
    for (const auto& c : cases) {
        Json options{{"pageSize", 10}, {"order", "lazy"}, {"filter", c.filter}};
        auto refused = start(c.scope, options, 1);
        EXPECT_EQ(refused.answer.value, app_test::invalid_argument(c.name, c.detail)) << c.detail;
        // Not even an error message is streamed: the refusal comes in the answer alone.
        EXPECT_TRUE(refused.messages.empty());
    }
    // Accepted at the edges.
    Json fine_filter{
        {"text", std::string(200, 'x')}, {"paths", {"src/./a", "src//a", "1:x"}}, {"since", 100}, {"until", 100}};
    // The limits are inclusive: 200 characters of text pass, and so do equal since and until. A
    // digit before a colon is no drive, and a key the scope's kind does not use, here `name`, is
    // ignored.
    auto fine = start(Json{{"kind", "all"}, {"name", 3}},
                      Json{{"pageSize", 10}, {"order", "lazy"}, {"filter", fine_filter}}, 1);
    EXPECT_TRUE(fine.answer.ok) << fine.answer.value.dump();

    // Arguments the reader cannot read: the bridge's text, nothing streamed.
    auto no_name = start(Json{{"kind", "ref"}}, Json{{"pageSize", 1}, {"order", "lazy"}}, 1);
    // Arguments that cannot be read at all, such as a missing field, an unknown order or a fourth
    // option, answer a plain string, while readable but refused values answer an object with a
    // code.
    EXPECT_FALSE(no_name.answer.ok);
    EXPECT_TRUE(no_name.answer.value.is_string());
    auto bad_order = start(Json{{"kind", "all"}}, Json{{"pageSize", 1}, {"order", "newest"}}, 1);
    EXPECT_TRUE(bad_order.answer.value.is_string());
    auto too_long = start(Json{{"kind", "all"}}, Json::array({1, "lazy", nullptr, 4}), 1);
    EXPECT_TRUE(too_long.answer.value.is_string());

    // count_commits applies the same rule to names as walk_commits does, and its refusal leaves no
    // operation registered under the op id.
    auto count = b.call(
        "count_commits",
        Json{{"repo", repo->root().string()}, {"scope", {{"kind", "refs"}, {"names", {"main"}}}}, {"opId", "n"}});
    EXPECT_EQ(count.value["code"], "ipc.invalid_argument");
    EXPECT_FALSE(b.registered("n"));
}

TEST_F(WalkCommandsTest, CountCommits) {
    auto count = b.call("count_commits",
                        Json{{"repo", repo->root().string()}, {"scope", {{"kind", "all"}}}, {"opId", "n"}});
    ASSERT_TRUE(count.ok) << count.value.dump();
    EXPECT_EQ(count.value, (Json{{"count", 1200}, {"capped", false}}));
    auto range = b.call("count_commits", Json{{"repo", repo->root().string()},
                                              {"scope", {{"kind", "range"}, {"exclude", "b1"}, {"include", "main"}}},
                                              {"opId", "n"}});
    // A range means what include reaches and exclude does not, hence `main ^b1`. stoi stops at the
    // newline that ends git's output.
    EXPECT_EQ(range.value["count"], std::stoi(fixtures::git(repo->root(), {"rev-list", "--count", "main", "^b1"})));
    auto missing = b.call(
        "count_commits",
        Json{{"repo", repo->root().string()}, {"scope", {{"kind", "ref"}, {"name", "nothing"}}}, {"opId", "n"}});
    // A well-formed name that matches no ref passes validation and fails in the lookup, so its
    // code differs from that of a bad argument.
    EXPECT_EQ(missing.value["code"], "refs.not_found");
}

// Holds a stream's first instalment in send() until let go, so that a test
// can act while the work is in the middle of its request.
class GatedChannel final : public shell::Channel {
public:
    // Records and announces the message before it waits, so wait_held can see it while the sender
    // is still blocked here. The wait gives up the mutex, which lets the test call the other
    // methods meanwhile. Once opened, later sends pass straight through. The time limit keeps a
    // test that stopped early from holding the sender for ever.
    std::optional<std::string> send(std::string json_text) override {
        std::unique_lock lock(mutex_);
        messages_.push_back(Json::parse(json_text));
        cv_.notify_all();
        cv_.wait_for(lock, app_test::kHangGuard, [&] { return open_; });
        return std::nullopt;
    }
    // False when no message came within the limit; true means the sender has recorded one and the
    // request is under way.
    bool wait_held() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, app_test::kHangGuard, [&] { return !messages_.empty(); });
    }
    void open() {
        // The flag changes under the mutex, so a sender between testing it and going to sleep
        // cannot miss the notification.
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // Returns what has arrived even when the time runs out, so a stream that never ends shows up
    // in the caller's checks and not as a hang.
    std::vector<Json> wait_terminal() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, app_test::kHangGuard,
                     [&] { return !messages_.empty() && messages_.back().value("kind", "") != "page"; });
        return messages_;
    }

private:
    // Guards `messages_` and `open_`, which the sending thread and the test both use.
    std::mutex mutex_;
    // Serves both directions, senders waiting for the gate and the test waiting for messages, so
    // each change wakes all waiters.
    std::condition_variable cv_;
    std::vector<Json> messages_;
    bool open_ = false;
};

// Makes the next command open a fresh handle in the cached one's place: a
// read holds the cached handle's lock past its deadline (stuck on a FIFO, as
// a libgit2 read stuck in the kernel), is written off, then returns and lets
// the old handle go. Returns once it has.
void replace_cached_handle(Backend& b, const std::filesystem::path& root) {
    fixtures::TempDir dir;
    std::filesystem::path fifo = dir / "never-written";
    fixtures::make_fifo(fifo);
    // Two signals, as the two moments differ: `answered` fires when the deadline answers the
    // operation, `let_go` when the stuck work has really left the handle. Both are shared with the
    // closures, which can outlive this function if an assertion returns early.
    auto let_go = std::make_shared<std::promise<void>>();
    auto gone = let_go->get_future();
    auto answered = std::make_shared<std::promise<void>>();
    app::ops::run_cancellable(
        b.state, "stuck", std::chrono::milliseconds(150),
        [state = b.state, root, fifo, let_go](app::CancelHandle) -> git_core::Result<int> {
            {
                // The inner scope ends the lock and this reference to the handle before `let_go`
                // is set, so whoever waits for that signal knows both are gone.
                auto handle = state->repository(root);
                if (!handle) return std::unexpected(handle.error());
                auto locked = (*handle)->lock();
                // Opening a FIFO for reading blocks until something opens it for writing, so the
                // thread stays here, holding the lock, until the readers are released below.
                int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
            let_go->set_value();
            return 0;
        },
        [answered](app::ops::Outcome<int>) { answered->set_value(); });
    // The answer comes at the 150 ms deadline while the work still sits in open() with the lock
    // held.
    ASSERT_EQ(answered->get_future().wait_for(app_test::kHangGuard), std::future_status::ready);
    // Must come before the FIFO's readers are released: the new handle is needed while the old one
    // is still held. Released first, the old handle would be free again and there would be no
    // reason to replace it.
    auto reopened = b.call("open_repository", Json{{"path", root.string()}, {"opId", "o"}});
    ASSERT_TRUE(reopened.ok) << reopened.value.dump();
    fixtures::release_fifo_readers(fifo);
    ASSERT_EQ(gone.wait_for(app_test::kHangGuard), std::future_status::ready);
}

// A kept walk owns what it reads: its repository closed while it walks, or
// replaced in the cache between its requests, frees nothing it still reads.
// A closed repository's walk ends the request under way and is gone after it.
TEST_F(WalkCommandsTest, KeptWalksOutliveTheirRepository) {
    // walk_commits: the walk it opens is the one under way when the repository closes.
    for (const std::string command : {"walk_commits", "walk_continue", "walk_skip", "walk_pages"}) {
        SCOPED_TRACE(command);
        // walk_commits has no walk to follow up on until it has run, so its later requests use
        // walk_continue. walk_pages calls its position `index`, the others call it `nextIndex`.
        const bool opens = command == "walk_commits";
        const std::string on = opens ? "walk_continue" : command;
        const std::string index_key = on == "walk_pages" ? "index" : "nextIndex";
        std::string id;
        bool done = false;
        std::uint32_t next = 0;
        Json args = Json{{"repo", repo->root().string()},
                         {"scope", {{"kind", "all"}}},
                         {"options", {{"pageSize", 40}, {"order", "lazy"}}}};
        if (!opens) {
            // Four pages of 40 are 160 of the 1,200 commits, so the walk still has more to give
            // when the repository closes. They also give walk_pages the four instalments it reads
            // again from 0.
            auto first = start(Json{{"kind", "all"}}, Json{{"pageSize", 40}, {"order", "lazy"}}, 4);
            collect(first.messages, 0, id, done, next);
            ASSERT_FALSE(done);
            args = Json{{"walkId", id}, {index_key, index_key == "index" ? 0 : next}};
        }
        args["maxPages"] = 4;
        args["opId"] = "c";
        args["onPage"] = channel_ref();

        // Closed while a request of the walk is under way.
        auto channel = std::make_shared<GatedChannel>();
        // Uses send and not call: the answer cannot be waited for here while the gate holds the
        // stream.
        auto sent = b.send(command, args, channel);
        ASSERT_TRUE(channel->wait_held());
        // The close has to answer while the walk's request is still held, so it may not wait for
        // that request to finish.
        EXPECT_EQ(b.call("close_repository", Json{{"root", repo->root().string()}}).value, Json(true));
        channel->open();
        auto messages = channel->wait_terminal();
        EXPECT_EQ(messages.back(), (Json{{"kind", "done"}}));
        // All four instalments asked for and the terminal message arrive although the repository
        // was closed after the first.
        EXPECT_EQ(messages.size(), 5u);
        auto answer = sent.responder->wait();
        ASSERT_TRUE(answer && answer->ok) << (answer ? answer->value.dump() : "no answer");
        // For walk_commits this is the first time the id is known; for the others it is the id
        // they were given.
        id = messages.front()["data"]["walkId"];
        const std::uint32_t from = opens ? 4 : args[index_key].get<std::uint32_t>();
        auto after = stream(on, Json{{"walkId", id}, {index_key, from}, {"maxPages", 1}, {"opId", "a"}});
        // The walk finished the request under way but was not kept after it, so the next request
        // finds nothing.
        EXPECT_EQ(after.answer.value["code"], "op.unknown_walk");

        // Replaced in the cache between two requests: the walk goes on.
        auto kept = start(Json{{"kind", "all"}}, Json{{"pageSize", 40}, {"order", "date-topo"}}, 2);
        // Two instalments were sent, so `next` is 2 and the walk is parked while its repository's
        // handle is replaced.
        collect(kept.messages, 0, id, done, next);
        replace_cached_handle(b, repo->root());
        auto going = stream(
            on, Json{{"walkId", id}, {index_key, index_key == "index" ? 0u : next}, {"maxPages", 3}, {"opId", "r"}});
        ASSERT_TRUE(going.answer.ok) << going.answer.value.dump();
        EXPECT_EQ(going.messages.back(), (Json{{"kind", "done"}}));
        // walk_pages has only the two instalments already made, so it sends two and the terminal
        // message, three in all. The other commands send three instalments and the terminal
        // message.
        EXPECT_GE(going.messages.size(), 3u);
    }
}

// Walks and the repository they walk, closed, opened and walked from several
// threads at once: every request answers (rows, or the walk is not open any
// more) and every stream ends once.
TEST_F(WalkCommandsTest, WalksRaceTheirRepositorysCloseAndOpen) {
    const std::string root = repo->root().string();
    // Runs on three threads against the one back end, each with walks of its own. The op ids carry
    // thread and round, so operations under way together never share one, and the orders alternate
    // so that both kinds of walk meet the closing.
    auto walker = [&](int t) {
        for (int round = 0; round < 12; ++round) {
            auto first = start(Json{{"kind", "all"}},
                               Json{{"pageSize", 25}, {"order", (t + round) % 2 ? "lazy" : "date-topo"}}, 2,
                               fmt::format("w{}-{}", t, round));
            // Opening a walk may itself lose the race with the close; such a round has no walk to
            // go on with.
            if (!first.answer.ok) continue;
            std::string id;
            bool done = false;
            std::uint32_t next = 0;
            collect(first.messages, 0, id, done, next);
            for (const char* command : {"walk_continue", "walk_skip", "walk_pages"}) {
                const bool again = std::string(command) == "walk_pages";
                // `next` is not moved on between walk_continue and walk_skip, as the indexes are
                // not checked here, only that each stream ends and each refusal is the expected
                // one.
                auto more = stream(command, Json{{"walkId", id},
                                                 {again ? "index" : "nextIndex", again ? 0u : next},
                                                 {"maxPages", 2},
                                                 {"opId", fmt::format("c{}-{}", t, round)}});
                if (more.answer.ok) {
                    EXPECT_EQ(more.messages.back(), (Json{{"kind", "done"}}));
                } else {
                    EXPECT_EQ(more.answer.value["code"], "op.unknown_walk") << more.answer.value.dump();
                }
            }
            // Rounds 2, 5, 8 and 11 close their walk; the others leave it for the repository's
            // close to end or for the back end to keep.
            if (round % 3 == 2) b.call("close_walk", Json{{"walkId", id}});
        }
    };
    // Set only after the walkers have been joined, so the closing and opening go on for as long as
    // any walk runs. The closer is joined last, since it would loop for ever without the flag.
    std::atomic<bool> stop{false};
    std::thread closer([&] {
        while (!stop.load()) {
            b.call("close_repository", Json{{"root", root}});
            b.call("open_repository", Json{{"path", root}, {"opId", "o"}});
        }
    });
    std::vector<std::thread> walkers;
    for (int t = 0; t < 3; ++t) walkers.emplace_back(walker, t);
    for (auto& w : walkers) w.join();
    stop.store(true);
    closer.join();
}

TEST(WalkCommandErrors, MissingObjectAnswersCorruptObject) {
    fixtures::TestRepo repo;
    std::string first = repo.commit("first", "a", "1");
    repo.commit("second", "a", "2");
    // A fresh commit is stored as a loose object, in a folder named by the first two digits of its
    // hash and a file named by the rest. Its child stays, so the walk starts well and fails on
    // reaching the parent.
    std::filesystem::remove(repo.root() / ".git" / "objects" / first.substr(0, 2) / first.substr(2));
    Backend b;
    auto channel = std::make_shared<RecordingChannel>();
    auto answer = b.call("walk_commits",
                         Json{{"repo", repo.root().string()},
                              {"scope", {{"kind", "all"}}},
                              {"options", {{"pageSize", 10}, {"order", "date-topo"}}},
                              {"maxPages", 1},
                              {"opId", "w"},
                              {"onPage", channel_ref()}},
                         channel);
    EXPECT_EQ(answer.value["code"], "repo.corrupt_object");
    auto messages = channel->wait_terminal();
    // Both commits would fit the first page of 10, so the failure comes before any page is sent
    // and the error is the only message. It must equal the answer, so either one tells the caller
    // the same.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["kind"], "error");
    EXPECT_EQ(messages[0]["error"], answer.value);
}

// A stand-in git that prints one commit and then stays silent, recording its pid.
class StandInGit : public ::testing::Test {
protected:
    // The script writes its shell's pid and then uses exec, which puts sleep in the shell's place
    // under the same pid. The recorded pid is therefore the process that lives on, and its end can
    // be watched. It sleeps far longer than a test runs, so it goes only when something stops it.
    void SetUp() override {
        commit = repo.commit("only", "a", "1");
        pid_file = dir / "pid";
        fixtures::write_script(dir / "git", "echo $$ > " + pid_file.string() + "\n" +
                                                (print_commit ? "echo " + commit + "\n" : "") + "exec sleep 600\n");
        b.state->git_program.set(dir / "git");
    }
    fixtures::TestRepo repo;
    fixtures::TempDir dir;
    Backend b;
    std::string commit;
    std::filesystem::path pid_file;
    // Read by SetUp, which runs before the test's body; a test that wants a silent git has to
    // write the script again itself.
    bool print_commit = true;

    // The path filter is what makes the walk run the git program. Uses send, because with a git
    // that prints nothing the answer comes only after the test has cancelled.
    app_test::Backend::Sent start_path_walk(std::shared_ptr<RecordingChannel> channel) {
        return b.send("walk_commits",
                      Json{{"repo", repo.root().string()},
                           {"scope", {{"kind", "all"}}},
                           {"options", {{"pageSize", 10}, {"order", "lazy"}, {"filter", {{"paths", {"a"}}}}}},
                           {"maxPages", 1},
                           {"opId", "w"},
                           {"onPage", channel_ref()}},
                      channel);
    }
    // Waits for the script to write its pid, which also tells the test that git has been started.
    int git_pid() {
        auto pid = fixtures::wait_for_pid_file(pid_file);
        EXPECT_TRUE(pid);
        return pid.value_or(-1);
    }
    // Polled, because the process may end a little after the command that stopped the walk has
    // answered.
    void expect_gone(int pid) {
        EXPECT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(pid); }))
            << "git " << pid << " still runs";
    }
};

TEST_F(StandInGit, CancellingAPathWalkStopsGit) {
    print_commit = false;
    // Replaces the script SetUp wrote with one that prints nothing, so that the first request is
    // still waiting for a row when it is cancelled.
    fixtures::write_script(dir / "git", "echo $$ > " + pid_file.string() + "\nexec sleep 600\n");
    auto channel = std::make_shared<RecordingChannel>();
    auto sent = start_path_walk(channel);
    int pid = git_pid();
    // Asked again until it answers true, so the test does not hang on the moment the operation can
    // first be cancelled.
    EXPECT_TRUE(fixtures::eventually([&] {
        return b.call("cancel_operation", Json{{"opId", "w"}}).value == Json(true);
    }));
    auto answer = sent.responder->wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, app_test::error_json("op.cancelled", "The operation was cancelled"));
    auto messages = channel->wait_terminal();
    EXPECT_EQ(messages.back(), (Json{{"kind", "error"}, {"error", answer->value}}));
    expect_gone(pid);
    std::lock_guard lock(b.state->walks_mutex);
    // A walk cancelled in its first request is not kept, so there is nothing left to close or
    // evict.
    EXPECT_TRUE(b.state->walks.empty());
}

TEST_F(StandInGit, ClosingAKeptPathWalkStopsGit) {
    auto channel = std::make_shared<RecordingChannel>();
    auto sent = start_path_walk(channel);
    auto answer = sent.responder->wait();
    ASSERT_TRUE(answer && answer->ok) << answer->value.dump();
    auto messages = channel->wait_terminal();
    // One instalment and the terminal message. git printed one commit and keeps its output open,
    // so the page of 10 goes out with a single row and `done` false instead of waiting to be
    // filled.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["data"]["commits"][0]["hash"], commit);
    EXPECT_EQ(messages[0]["data"]["done"], false);
    int pid = git_pid();
    // The kept walk holds its git process between requests; this shows that the close below, and
    // not the end of the request, stops it.
    EXPECT_TRUE(fixtures::process_running(pid));
    EXPECT_EQ(b.call("close_walk", Json{{"walkId", "walk-1"}}).value, Json(true));
    expect_gone(pid);
}

TEST_F(StandInGit, EvictingAnIdlePathWalkStopsGit) {
    auto channel = std::make_shared<RecordingChannel>();
    auto answer = start_path_walk(channel).responder->wait();
    ASSERT_TRUE(answer && answer->ok);
    int pid = git_pid();
    auto now = std::chrono::steady_clock::now();
    {
        // The block gives the mutex back before evict_idle_walks is called. Setting `last_used` by
        // hand gives the walk an exact age with no waiting.
        std::lock_guard lock(b.state->walks_mutex);
        ASSERT_TRUE(b.state->walks.contains("walk-1"));
        b.state->walks["walk-1"].last_used = now - std::chrono::seconds(299);
    }
    EXPECT_TRUE(b.state->evict_idle_walks(now).empty());
    // One second more makes 300, the limit. The evicted walks are handed to the caller, and
    // letting them go here is what stops git.
    b.state->evict_idle_walks(now + std::chrono::seconds(1)).clear();
    expect_gone(pid);
    auto gone = b.call(
        "walk_continue",
        Json{{"walkId", "walk-1"}, {"nextIndex", 1}, {"maxPages", 1}, {"opId", "c"}, {"onPage", channel_ref()}},
        std::make_shared<RecordingChannel>());
    // An evicted walk answers as a closed one does, so the caller need not know how it ended.
    EXPECT_EQ(gone.value["code"], "op.unknown_walk");
}

}  // namespace
