// The connection's statement helpers: cached statements and immediate transactions.
#include "repo_index/database.hpp"
#include "repo_index/statement.hpp"
#include "repo_index/transaction.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

using namespace index_test;

namespace {

constexpr const char* kSelectByPath = "SELECT path, last_opened_at FROM repos WHERE path >= ?1 ORDER BY path";

repo_index::Database with_two_repos() {
    auto db = repo_index::open_in_memory();
    EXPECT_TRUE(db);
    EXPECT_TRUE(
        db->exec("INSERT INTO repos (path, name, kind, last_opened_at) VALUES ('/a', 'a', 'main', 1),"
                 " ('/b', 'b', 'main', NULL)"));
    return std::move(*db);
}

}  // namespace

TEST(IndexStatement, CachedStatementComesBackResetWithBindingsCleared) {
    auto db = with_two_repos();
    sqlite3_stmt* first_compiled = nullptr;
    {
        auto stmt = db.prepare_cached(kSelectByPath);
        ASSERT_TRUE(stmt);
        first_compiled = (*stmt)->raw();
        (*stmt)->bind(1, "/b");
        ASSERT_EQ((*stmt)->step(), true);
        EXPECT_EQ((*stmt)->text(0), "/b");
        EXPECT_EQ((*stmt)->optional_integer(1), std::nullopt);
    }  // returned mid-iteration
    auto again = db.prepare_cached(kSelectByPath);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->raw(), first_compiled) << "compiled once per connection";
    EXPECT_EQ((*again)->step(), false) << "NULL parameter: nothing is >= NULL";
}

TEST(IndexStatement, CacheKeepsAtMostSixteen) {
    auto db = with_two_repos();
    for (int i = 0; i < 20; ++i) {
        auto stmt = db.prepare_cached("SELECT " + std::to_string(i));
        ASSERT_TRUE(stmt);
        ASSERT_EQ((*stmt)->step(), true);
        EXPECT_EQ((*stmt)->integer(0), i);
    }
    int open_statements = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.raw(), nullptr); s != nullptr; s = sqlite3_next_stmt(db.raw(), s)) {
        ++open_statements;
    }
    EXPECT_EQ(open_statements, 16);
}

TEST(IndexStatement, ErrorsCarrySqliteText) {
    auto db = with_two_repos();
    auto bad = db.prepare("SELECT nope FROM repos");
    ASSERT_FALSE(bad);
    EXPECT_EQ(error_text(bad.error()), "no such column: nope");

    auto insert = db.prepare("INSERT INTO repos (path, name, kind) VALUES (?1, 'x', 'main')");
    ASSERT_TRUE(insert);
    auto duplicate = insert->bind(1, "/a").run();
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(error_text(duplicate.error()), "UNIQUE constraint failed: repos.path");

    auto out_of_range = db.prepare("SELECT ?1");
    ASSERT_TRUE(out_of_range);
    EXPECT_FALSE(out_of_range->bind(3, 1).step()) << "a failed bind is reported by the step";
}

TEST(IndexTransaction, DroppedWithoutCommitRollsBackAndCommitKeeps) {
    auto db = with_two_repos();
    {
        auto tx = repo_index::Transaction::begin(db);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db.exec("DELETE FROM repos"));
    }
    EXPECT_EQ(scalar(db.raw(), "SELECT count(*) FROM repos"), 2);
    {
        auto tx = repo_index::Transaction::begin(db);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db.exec("DELETE FROM repos WHERE path = '/a'"));
        ASSERT_TRUE(tx->commit());
    }
    EXPECT_EQ(scalar(db.raw(), "SELECT count(*) FROM repos"), 1);
}

TEST(IndexTransaction, BeginTakesTheWriteLockAtOnce) {
    TempDir dir;
    const auto file = dir / "index.sqlite";
    auto db = repo_index::open_file(file);
    ASSERT_TRUE(db);
    auto tx = repo_index::Transaction::begin(*db);
    ASSERT_TRUE(tx);

    RawDb other(file);  // no busy timeout: fails at once
    EXPECT_NE(sqlite3_exec(other.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_STREQ(sqlite3_errmsg(other.get()), "database is locked");
}
