// The database slot: commands share one database, made in memory when start-up
// left the slot empty.
#include "app/database_access.hpp"
#include "repo_index/statement.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using repo_index::Database;

// Takes a Database& and returns a Result, so it can be handed to with_database as a command or
// called inside another command's body.
repo_index::Result<std::int64_t> count_repos(Database& db) {
    auto query = db.prepare("SELECT count(*) FROM repos");
    if (!query) return std::unexpected(std::move(query.error()));
    // Only a failed step returns here. The row itself needs no check, since count(*) without GROUP
    // BY gives one row even on an empty table.
    if (auto row = query->step(); !row) return std::unexpected(std::move(row.error()));
    return query->integer(0);
}

}  // namespace

TEST(DatabaseAccess, EmptySlotGetsAnInMemoryDatabaseThatLaterCommandsSee) {
    app::AppState state;
    ASSERT_FALSE(state.database);

    auto wrote = app::with_database(
        state, [](Database& db) { return db.exec("INSERT INTO repos (path, name, kind) VALUES ('/r', 'r', 'main')"); });
    ASSERT_TRUE(wrote);
    ASSERT_TRUE(state.database);
    // The handle is taken between the two commands; a second database made for the second command
    // would have a different one.
    sqlite3* first = state.database->raw();

    auto counted = app::with_database(state, count_repos);
    ASSERT_TRUE(counted);
    EXPECT_EQ(*counted, 1);
    EXPECT_EQ(state.database->raw(), first) << "the slot keeps its database";
}

TEST(DatabaseAccess, AnswersPassThroughOrAreWrapped) {
    app::AppState state;
    // The callback's plain int comes back inside a Result, and a void callback gives Result<void>,
    // so callers test for failure in the same way.
    repo_index::Result<int> plain = app::with_database(state, [](Database&) { return 7; });
    EXPECT_EQ(plain, 7);

    repo_index::Result<void> nothing = app::with_database(state, [](Database&) {});
    EXPECT_TRUE(nothing);

    auto failed = app::with_database(state, [](Database& db) { return db.exec("SELECT * FROM nowhere"); });
    ASSERT_FALSE(failed);
    // The error is a variant and std::get throws on the wrong alternative, so the index is
    // asserted before the text is read.
    ASSERT_EQ(failed.error().index(), 0u);
    EXPECT_EQ(std::get<repo_index::DatabaseError>(failed.error()).text, "no such table: nowhere");
}

TEST(DatabaseAccess, FilledSlotIsUsedAsItIs) {
    app::AppState state;
    auto own = repo_index::open_in_memory();
    ASSERT_TRUE(own);
    ASSERT_TRUE(own->exec("INSERT INTO repos (path, name, kind) VALUES ('/a', 'a', 'main'), ('/b', 'b', 'main')"));
    // A database with two rows is moved into the slot; a count of 2 rather than 0 shows that
    // with_database did not make a fresh one.
    state.database.emplace(std::move(*own));
    EXPECT_EQ(app::with_database(state, count_repos), 2);
}

TEST(DatabaseAccess, CommandsFromManyThreadsDoNotInterleave) {
    app::AppState state;
    constexpr int kThreads = 4;
    constexpr int kRowsEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&state, t] {
            for (int i = 0; i < kRowsEach; ++i) {
                // A read then a write: a command's statements run as one unit.
                auto done = app::with_database(state, [&](Database& db) -> repo_index::Result<void> {
                    // If two commands overlapped, both could read the same count, say 7, and both
                    // store 7 in ahead; the distinct count at the end would then be below 100.
                    auto before = count_repos(db);
                    if (!before) return std::unexpected(before.error());
                    auto insert = db.prepare(
                        "INSERT INTO repos (path, name, kind, ahead) VALUES (?1, 'n', 'main', ?2)");
                    if (!insert) return std::unexpected(insert.error());
                    return insert->bind(1, "/t" + std::to_string(t) + "/" + std::to_string(i)).bind(2, *before).run();
                });
                EXPECT_TRUE(done);
            }
        });
    }
    // Joining first puts all 4 * 25 = 100 rows in place before they are counted.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(app::with_database(state, count_repos), kThreads * kRowsEach);
    // Each insert saw exactly the rows before it: the counts are 0..N-1, each once.
    auto distinct = app::with_database(state, [](Database& db) -> repo_index::Result<std::int64_t> {
        auto q = db.prepare("SELECT count(DISTINCT ahead) FROM repos");
        if (!q) return std::unexpected(q.error());
        if (auto row = q->step(); !row) return std::unexpected(row.error());
        return q->integer(0);
    });
    EXPECT_EQ(distinct, kThreads * kRowsEach);
}
