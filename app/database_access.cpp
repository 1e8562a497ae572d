/*
 * Opens an in-memory database only when the slot is empty; a connection already there stays
 * untouched.
 */
#include "app/database_access.hpp"

namespace app {

repo_index::Result<void> fill_database_slot(AppState& state) {
    if (state.database) return {};
    auto db = repo_index::open_in_memory();
    if (!db) return std::unexpected(std::move(db.error()));
    state.database.emplace(std::move(*db));
    return {};
}

}  // namespace app
