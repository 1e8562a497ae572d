#include "repo_index/database.hpp"

#include "repo_index/migrate.hpp"
#include "repo_index/statement.hpp"
#include "repo_index/statement_cache.hpp"

#include <sqlite3.h>

#include <string>

namespace repo_index {

IndexError database_error(sqlite3* db) { return DatabaseError{db != nullptr ? sqlite3_errmsg(db) : "out of memory"}; }

Database::Database(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>(kStatementCacheSize)) {}

Database::Database(Database&& o) noexcept : db_(o.db_), cache_(std::move(o.cache_)) { o.db_ = nullptr; }

Database& Database::operator=(Database&& o) noexcept {
    if (this != &o) {
        close();
        db_ = o.db_;
        cache_ = std::move(o.cache_);
        o.db_ = nullptr;
    }
    return *this;
}

Database::~Database() { close(); }

void Database::close() {
    // Cached statements go first; close_v2 waits for any still borrowed.
    cache_.reset();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

Result<void> Database::exec(std::string_view sql) {
    const std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::unexpected(database_error(db_));
    }
    return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        return std::unexpected(database_error(db_));
    }
    if (stmt == nullptr) return std::unexpected(DatabaseError{"not an SQL statement"});  // only blanks or comments
    return Statement(stmt);
}

Result<CachedStatement> Database::prepare_cached(std::string_view sql) {
    if (cache_) {
        if (auto kept = cache_->take(sql)) return CachedStatement(std::move(*kept), std::string(sql), cache_);
    }
    auto fresh = prepare(sql);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    return CachedStatement(std::move(*fresh), std::string(sql), cache_);
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

namespace {

// Opening answers a handle even when it fails; it must be closed all the same.
Result<Database> open_connection(const char* name, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name, &raw, flags, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) {
        return std::unexpected(DatabaseOpenError{raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)});
    }
    sqlite3_extended_result_codes(raw, 1);
    return db;
}

Result<void> configure(Database& db, std::string_view sql) {
    if (auto done = db.exec(sql); !done) {
        return std::unexpected(DatabaseOpenError{std::get<DatabaseError>(done.error()).text});
    }
    return {};
}

}  // namespace

Result<Database> open_file(const std::filesystem::path& file) {
    auto db = open_connection(file.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db) return db;
    if (sqlite3_busy_timeout(db->raw(), 5000) != SQLITE_OK) {
        return std::unexpected(DatabaseOpenError{sqlite3_errmsg(db->raw())});
    }
    // A file that is not a database fails at the first pragma, before anything is written.
    // Its pages are read, never mapped (a build of SQLite may map them by
    // default): a mapped file that another program shortens faults (SIGBUS).
    for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON",
                               "PRAGMA mmap_size = 0"}) {
        if (auto set = configure(*db, pragma); !set) return std::unexpected(std::move(set.error()));
    }
    return open_and_migrate(std::move(*db));
}

Result<Database> open_and_migrate(Database db) {
    // Transactions are begun by Transaction::begin, always immediate.
    auto version = migrate(db);
    if (!version) return std::unexpected(std::move(version.error()));
    return db;
}

Result<Database> open_in_memory() {
    auto db = open_connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db) return db;
    // Debian builds SQLite with foreign keys off by default; members rely on the cascade.
    if (auto set = configure(*db, "PRAGMA foreign_keys = ON"); !set) return std::unexpected(std::move(set.error()));
    return open_and_migrate(std::move(*db));
}

}  // namespace repo_index
