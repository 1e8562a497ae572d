// Checked column reads for the record readers: a value of the wrong storage
// type, NULL where a value is required, or text that is not UTF-8 is a
// database error naming the column.
#pragma once

#include "repo_index/database.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace repo_index {

class Statement;

namespace column {

Result<std::string> text(const Statement& row, int index, const char* name);
Result<std::optional<std::string>> optional_text(const Statement& row, int index, const char* name);
Result<std::int64_t> integer(const Statement& row, int index, const char* name);
Result<std::optional<std::int64_t>> optional_integer(const Statement& row, int index, const char* name);
// Any non-zero integer is true.
Result<bool> flag(const Statement& row, int index, const char* name);
Result<std::optional<bool>> optional_flag(const Statement& row, int index, const char* name);
// An integer in 0..4,294,967,295, or NULL.
Result<std::optional<std::uint32_t>> optional_u32(const Statement& row, int index, const char* name);

}  // namespace column

// Reads the columns of one row in turn and keeps the first failure, so a
// record reader can read every field and check once at the end.
class ColumnReader {
public:
    explicit ColumnReader(const Statement& row) : row_(row) {}

    std::string text(int index, const char* name) { return take(column::text(row_, index, name)); }
    std::optional<std::string> optional_text(int index, const char* name) {
        return take(column::optional_text(row_, index, name));
    }
    std::int64_t integer(int index, const char* name) { return take(column::integer(row_, index, name)); }
    std::optional<std::int64_t> optional_integer(int index, const char* name) {
        return take(column::optional_integer(row_, index, name));
    }
    bool flag(int index, const char* name) { return take(column::flag(row_, index, name)); }
    std::optional<bool> optional_flag(int index, const char* name) {
        return take(column::optional_flag(row_, index, name));
    }
    std::optional<std::uint32_t> optional_u32(int index, const char* name) {
        return take(column::optional_u32(row_, index, name));
    }

    // The record, or the first failure met while reading it.
    template <class T>
    Result<T> finish(T value) {
        if (error_) return std::unexpected(std::move(*error_));
        return value;
    }

private:
    template <class T>
    T take(Result<T> value) {
        if (value) return std::move(*value);
        if (!error_) error_ = std::move(value.error());
        return T{};
    }

    const Statement& row_;
    std::optional<IndexError> error_;
};

}  // namespace repo_index
