/*
 * Reads single SQLite columns with their storage type checked before the value is taken.
 * optional_text and optional_integer do that check and let NULL through as an empty value; text
 * and integer build on them and turn NULL into an error, and the flag and range readers build on
 * the integer ones. Each failure they raise carries the column's index and name.
 */
#include "repo_index/columns.hpp"

#include "repo_index/statement.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <limits>

namespace repo_index::column {

namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

// Must be asked before the value is read: SQLite may convert the column on reading, after which
// its type is undefined.
int type_of(const Statement& row, int index) { return sqlite3_column_type(row.raw(), index); }

std::unexpected<IndexError> wrong_type(int type, int index, const char* name) {
    return std::unexpected<IndexError>(
        DatabaseError{fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), index, name)});
}

}  // namespace

Result<std::optional<std::string>> optional_text(const Statement& row, int index, const char* name) {
    const int type = type_of(row, index);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_TEXT) return wrong_type(type, index, name);
    std::string value = row.text(index);
    // SQLite does not check that stored text is valid UTF-8, so it is checked here.
    if (!text::is_valid_utf8(value)) {
        return std::unexpected(DatabaseError{fmt::format("Invalid UTF-8 text at index: {}, name: {}", index, name)});
    }
    return value;
}

Result<std::string> text(const Statement& row, int index, const char* name) {
    auto value = optional_text(row, index, name);
    if (!value) return std::unexpected(std::move(value.error()));
    // The outer result holds success or failure, the inner optional tells NULL from a value; NULL
    // is reported as the wrong type "Null".
    if (!*value) return wrong_type(SQLITE_NULL, index, name);
    return std::move(**value);
}

Result<std::optional<std::int64_t>> optional_integer(const Statement& row, int index, const char* name) {
    const int type = type_of(row, index);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_INTEGER) return wrong_type(type, index, name);
    return row.integer(index);
}

Result<std::int64_t> integer(const Statement& row, int index, const char* name) {
    auto value = optional_integer(row, index, name);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return wrong_type(SQLITE_NULL, index, name);
    return **value;
}

Result<bool> flag(const Statement& row, int index, const char* name) {
    auto value = integer(row, index, name);
    if (!value) return std::unexpected(std::move(value.error()));
    return *value != 0;
}

Result<std::optional<bool>> optional_flag(const Statement& row, int index, const char* name) {
    auto value = optional_integer(row, index, name);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::nullopt;
    return **value != 0;
}

Result<std::optional<std::uint32_t>> optional_u32(const Statement& row, int index, const char* name) {
    auto value = optional_integer(row, index, name);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::nullopt;
    const std::int64_t v = **value;
    // The limit widens to 64 bits for the comparison, so 4294967295 passes while 4294967296 and -1
    // fail instead of wrapping in the cast below.
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(
            DatabaseError{fmt::format("Integer {} out of range at index: {}, name: {}", v, index, name)});
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace repo_index::column
