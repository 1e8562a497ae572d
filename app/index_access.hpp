// The one way commands reach the index database: under the slot's lock, on the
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
// `state.index_mutex`. On failure the slot stays empty, so the next command
// tries again.
repo_index::Result<void> fill_index_slot(AppState& state);

namespace detail {
template <class R>
struct IsIndexResult : std::false_type {};
template <class T>
struct IsIndexResult<repo_index::Result<T>> : std::true_type {};
}  // namespace detail

// Runs `fn(repo_index::Database&)` holding the lock from its first statement
// to its last. `fn` answers a repo_index::Result<T> (passed through) or a
// plain T (wrapped); the answer is a repo_index::Result<T> either way.
template <class F>
auto with_index(AppState& state, F&& fn)
{
    using Answer = std::invoke_result_t<F, repo_index::Database&>;
    using Wrapped = std::conditional_t<detail::IsIndexResult<Answer>::value, Answer, repo_index::Result<Answer>>;

    std::lock_guard lock(state.index_mutex);
    if (auto filled = fill_index_slot(state); !filled) return Wrapped(std::unexpected(std::move(filled.error())));
    if constexpr (detail::IsIndexResult<Answer>::value) {
        return std::invoke(std::forward<F>(fn), *state.index);
    } else if constexpr (std::is_void_v<Answer>) {
        std::invoke(std::forward<F>(fn), *state.index);
        return Wrapped();
    } else {
        return Wrapped(std::invoke(std::forward<F>(fn), *state.index));
    }
}

}  // namespace app
