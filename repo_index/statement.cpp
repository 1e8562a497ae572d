/*
 * Wraps SQLite prepared statements and keeps finished ones for reuse. Values go in through bind,
 * step produces the rows, and columns may be read only while the last step answered true. The
 * destructor of CachedStatement resets its statement and hands it with its SQL text to
 * StatementCache::give, where a later take with the same text finds it. A borrowed statement is
 * absent from the list, so two borrowers never share one cursor.
 */
#include "repo_index/statement.hpp"

#include "repo_index/statement_cache.hpp"

#include <sqlite3.h>

namespace repo_index {

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        // Without this the statement held so far would leak; finalizing null does nothing.
        sqlite3_finalize(stmt_);
        stmt_ = o.stmt_;
        bind_error_ = o.bind_error_;
        o.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

namespace {

void keep_first_error(int& kept, int rc) {
    if (kept == SQLITE_OK && rc != SQLITE_OK) kept = rc;
}

}  // namespace

Statement& Statement::bind(int index, std::nullptr_t) {
    keep_first_error(bind_error_, sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    keep_first_error(bind_error_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view need not outlive
    // it.
    keep_first_error(bind_error_,
                     sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Result<bool> Statement::step() {
    if (bind_error_ != SQLITE_OK) {
        // The statement is not run at all after a failed bind, and stays refused until reset
        // clears the kept code.
        return std::unexpected(DatabaseError{sqlite3_errstr(bind_error_)});
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(database_error(sqlite3_db_handle(stmt_)));
}

Result<void> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return {};
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset leaves bindings in place; uncleared, an old value could slip into a later run
    // that binds fewer parameters.
    sqlite3_clear_bindings(stmt_);
    bind_error_ = SQLITE_OK;
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<std::int64_t> Statement::optional_integer(int column) const {
    if (is_null(column)) return std::nullopt;
    return integer(column);
}

std::string Statement::text(int column) const {
    // Must come before sqlite3_column_bytes: it may convert the value to UTF-8, and the length has
    // to be that of the converted text.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (data == nullptr) return {};
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

CachedStatement::CachedStatement(Statement stmt, std::string sql, std::weak_ptr<StatementCache> cache)
    : stmt_(std::move(stmt)), sql_(std::move(sql)), cache_(std::move(cache)) {}

CachedStatement::~CachedStatement() {
    if (stmt_.raw() == nullptr) return;  // moved from
    // If the cache is already gone, the stmt_ member finalizes the statement instead.
    if (auto cache = cache_.lock()) {
        stmt_.reset();
        cache->give(std::move(sql_), std::move(stmt_));
    }
}

std::optional<Statement> StatementCache::take(std::string_view sql) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first == sql) {
            Statement stmt = std::move(it->second);
            entries.erase(it);
            return stmt;
        }
    }
    return std::nullopt;
}

void StatementCache::give(std::string sql, Statement stmt) {
    // Two borrows of one text may overlap; keep only the newest copy.
    entries.remove_if([&](const auto& entry) { return entry.first == sql; });
    // With capacity 2 and entries B, A, giving C leaves C, B.
    entries.emplace_front(std::move(sql), std::move(stmt));
    while (entries.size() > capacity) entries.pop_back();
}

}  // namespace repo_index
