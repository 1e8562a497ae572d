// The per-connection cache of prepared statements, least recently used first out.
#pragma once

#include "repo_index/statement.hpp"

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace repo_index {

struct StatementCache {
    explicit StatementCache(std::size_t capacity) : capacity(capacity) {}

    // Removes and answers the statement compiled from `sql`, if cached.
    std::optional<Statement> take(std::string_view sql);
    // Keeps `stmt` as the most recently used; drops the oldest beyond capacity.
    void give(std::string sql, Statement stmt);

    std::size_t capacity;
    std::list<std::pair<std::string, Statement>> entries;  // most recent first
};

}  // namespace repo_index
