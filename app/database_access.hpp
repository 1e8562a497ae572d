// The one way commands reach the database of repositories and projects
// (repo_index, index.sqlite; not git's index): under the slot's lock, on the
// file connection or, when start-up left the slot empty, on an in-memory one
// that then serves the rest of the process.
#pragma once

#include "app/state.hpp"
#include "repo_index/database.hpp"

#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace app {

// Fills an empty slot with a fresh in-memory database. The caller holds
// `state.database_mutex`. On failure the slot stays empty, so the next command
// tries again.
repo_index::Result<void> fill_database_slot(AppState& state);

namespace detail {
template <class R>
struct IsDatabaseResult : std::false_type {};
template <class T>
struct IsDatabaseResult<repo_index::Result<T>> : std::true_type {};
}  // namespace detail

// Runs `fn(repo_index::Database&)` holding the lock from its first statement
// to its last. `fn` answers a repo_index::Result<T> (passed through) or a
// plain T (wrapped); the answer is a repo_index::Result<T> either way.
template <class F>
auto with_database(AppState& state, F&& fn) {
    using Answer = std::invoke_result_t<F, repo_index::Database&>;
    using Wrapped = std::conditional_t<detail::IsDatabaseResult<Answer>::value, Answer, repo_index::Result<Answer>>;

    std::lock_guard lock(state.database_mutex);
    if (auto filled = fill_database_slot(state); !filled) return Wrapped(std::unexpected(std::move(filled.error())));
    if constexpr (detail::IsDatabaseResult<Answer>::value) {
        return std::invoke(std::forward<F>(fn), *state.database);
    } else if constexpr (std::is_void_v<Answer>) {
        std::invoke(std::forward<F>(fn), *state.database);
        return Wrapped();
    } else {
        return Wrapped(std::invoke(std::forward<F>(fn), *state.database));
    }
}

}  // namespace app
