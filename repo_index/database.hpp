// The index database connection (`index.sqlite`) and its errors.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;

namespace repo_index {

// Four kinds, in this order: two database kinds (each shown by the database
// library's own text), a folder that could not be read, a cancelled scan.
// DatabaseError is any failing statement; DatabaseOpenError is a connection
// that could not be opened or configured.
struct DatabaseError {
    std::string text;
};
struct DatabaseOpenError {
    std::string text;
};
struct FolderError {
    std::filesystem::path folder;
    std::string reason;
};
struct ScanCancelled {};
using IndexError = std::variant<DatabaseError, DatabaseOpenError, FolderError, ScanCancelled>;

template <class T>
using Result = std::expected<T, IndexError>;

// The connection's last error as a database error, with SQLite's own text.
IndexError database_error(sqlite3* db);

class Statement;
class CachedStatement;
struct StatementCache;

// Owns one SQLite connection and its cache of prepared statements; closes
// both when destroyed.
class Database {
public:
    // Statements kept prepared per connection.
    static constexpr std::size_t kStatementCacheSize = 16;

    explicit Database(sqlite3* db);
    Database(Database&& o) noexcept;
    Database& operator=(Database&& o) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    sqlite3* raw() const { return db_; }

    // Runs one or more statements that answer no rows the caller needs.
    Result<void> exec(std::string_view sql);
    // Compiles a statement for one use.
    Result<Statement> prepare(std::string_view sql);
    // A statement from the cache, compiled on first use; it goes back to the
    // cache (reset, bindings cleared) when the handle is dropped.
    Result<CachedStatement> prepare_cached(std::string_view sql);

    std::int64_t last_insert_rowid() const;
    int changes() const;

private:
    void close();

    sqlite3* db_;
    std::shared_ptr<StatementCache> cache_;  // shared so borrowed statements can find it
};

// Opens (creating when missing) the file, sets the busy timeout and pragmas,
// and migrates it; a failure closes the connection and leaves the file as it was.
Result<Database> open_file(const std::filesystem::path& file);
// Runs the schema migration on a configured connection; closes it on failure.
Result<Database> open_and_migrate(Database db);
// The stand-by database used when no file could be opened.
Result<Database> open_in_memory();

}  // namespace repo_index
