// Prepared statements: binding, stepping and reading columns.
#pragma once

#include "repo_index/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace repo_index {

// Owns one prepared statement. Parameters are numbered from 1 and columns
// from 0, as in SQLite. A failed bind is kept and reported by the next step,
// so a chain of binds needs no checks of its own.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Statement(Statement&& o) noexcept : stmt_(o.stmt_), bind_error_(o.bind_error_) { o.stmt_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    sqlite3_stmt* raw() const { return stmt_; }

    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    // Advances one row: true when a row is ready to read, false when done.
    Result<bool> step();
    // Steps until done (for statements that answer no rows).
    Result<void> run();
    // Back to the start with the bindings cleared.
    void reset();

    bool is_null(int column) const;
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optional_integer(int column) const;
    // Any non-zero integer reads as true.
    bool flag(int column) const { return integer(column) != 0; }
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int bind_error_ = 0;  // SQLite result code of the first failed bind
};

// A statement borrowed from its connection's cache; returns it on destruction.
class CachedStatement {
public:
    CachedStatement(Statement stmt, std::string sql, std::weak_ptr<StatementCache> cache);
    CachedStatement(CachedStatement&&) noexcept = default;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement();

    Statement& operator*() { return stmt_; }
    Statement* operator->() { return &stmt_; }

private:
    Statement stmt_;
    std::string sql_;
    std::weak_ptr<StatementCache> cache_;
};

}  // namespace repo_index
