// Reading and writing index.sqlite rows beside a Backend's commands, and
// calling a command that must succeed.
#pragma once

#include "app/database_access.hpp"
#include "repo_index/statement.hpp"
#include "tests/app/dispatch_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app_test {

inline void exec(Backend& b, const std::string& sql) {
    auto done = app::with_database(*b.state, [&](repo_index::Database& db) { return db.exec(sql); });
    ASSERT_TRUE(done) << sql;
}

// One column of a query's rows as texts ("null" for NULL).
inline std::vector<std::string> column(Backend& b, const std::string& sql) {
    std::vector<std::string> out;
    auto read = app::with_database(*b.state, [&](repo_index::Database& db) -> repo_index::Result<void> {
        auto stmt = db.prepare(sql);
        if (!stmt) return std::unexpected(stmt.error());
        for (;;) {
            auto row = stmt->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) return {};
            out.push_back(stmt->is_null(0) ? "null" : stmt->text(0));
        }
    });
    EXPECT_TRUE(read) << sql;
    return out;
}

// The answer's value, checked to be a success.
inline Json ok(Backend& b, const std::string& name, Json args = Json::object()) {
    auto answer = b.call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.value.dump();
    return answer.value;
}

}  // namespace app_test
