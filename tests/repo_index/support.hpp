// Helpers for the index tests: a raw SQLite connection for building old files
// the way older releases left them, and readable dumps of schema and rows.
#pragma once

#include "repo_index/database.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

namespace index_test {

using fixtures::TempDir;

// One row as texts; NULL shows as "null".
using Row = std::vector<std::string>;

inline std::vector<Row> rows(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << "\n" << sql;
    std::vector<Row> out;
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            row.emplace_back(text != nullptr ? text : "null");
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
}

inline std::int64_t scalar(sqlite3* db, const std::string& sql) {
    auto result = rows(db, sql);
    EXPECT_EQ(result.size(), 1u) << sql;
    return result.empty() ? -1 : std::stoll(result[0][0]);
}

// A connection of our own, without the code under test.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK); }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* get() const { return db_; }
    void exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }
    std::vector<Row> rows(const std::string& sql) { return index_test::rows(db_, sql); }
    std::int64_t scalar(const std::string& sql) { return index_test::scalar(db_, sql); }

private:
    sqlite3* db_ = nullptr;
};

// Each column as "name TYPE [NOT NULL] [DEFAULT x] [PK n]", in stored order.
inline std::vector<std::string> columns(sqlite3* db, const std::string& table) {
    std::vector<std::string> out;
    for (const auto& c : rows(db, "PRAGMA table_info(" + table + ")")) {
        std::string column = c[1] + " " + c[2];
        if (c[3] == "1") column += " NOT NULL";
        if (c[4] != "null") column += " DEFAULT " + c[4];
        if (c[5] != "0") column += " PK " + c[5];
        out.push_back(column);
    }
    return out;
}

// Every table with its columns and every named index with its columns:
// two files with equal dumps have the same schema, however it was built.
inline std::vector<std::string> schema(sqlite3* db) {
    std::vector<std::string> out;
    for (const auto& t : rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        std::string line = "table " + t[0] + ":";
        for (const auto& c : columns(db, t[0])) line += " " + c + ",";
        for (const auto& fk : rows(db, "PRAGMA foreign_key_list(" + t[0] + ")")) {
            line += " FK " + fk[3] + "->" + fk[2] + "(" + fk[4] + ") ON DELETE " + fk[6] + ",";
        }
        out.push_back(line);
    }
    for (const auto& i : rows(db,
                              "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                              "ORDER BY name")) {
        std::string line = "index " + i[0] + " on " + i[1] + "(";
        for (const auto& c : rows(db, "PRAGMA index_info(" + i[0] + ")")) line += c[2] + ",";
        line += ")";
        for (const auto& l : rows(db, "PRAGMA index_list(" + i[1] + ")")) {
            if (l[1] == i[0] && l[2] == "1") line += " unique";
        }
        out.push_back(line);
    }
    return out;
}

inline std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The error's own text, whatever its kind.
inline std::string error_text(const repo_index::IndexError& error) {
    if (auto* e = std::get_if<repo_index::DatabaseError>(&error)) return e->text;
    if (auto* e = std::get_if<repo_index::DatabaseOpenError>(&error)) return e->text;
    return "(not a database error)";
}

// A fresh in-memory index with the current schema.
inline repo_index::Database fresh() {
    auto db = repo_index::open_in_memory();
    EXPECT_TRUE(db);
    return std::move(*db);
}

inline void exec(repo_index::Database& db, const std::string& sql) {
    auto done = db.exec(sql);
    ASSERT_TRUE(done) << error_text(done.error()) << "\n" << sql;
}

inline std::vector<Row> query(repo_index::Database& db, const std::string& sql) { return rows(db.raw(), sql); }

inline bool is_database_kind(const repo_index::IndexError& error) { return error.index() == 0 || error.index() == 1; }

}  // namespace index_test
