/*
 * Fills an empty index slot with an in-memory database, storing it only once the open has
 * succeeded.
 */
#include "app/index_access.hpp"

namespace app {

repo_index::Result<void> fill_index_slot(AppState& state)
{
    if (state.index) return {};
    auto db = repo_index::open_in_memory();
    if (!db) return std::unexpected(std::move(db.error()));
    state.index.emplace(std::move(*db));
    return {};
}

}  // namespace app
