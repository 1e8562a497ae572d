// An optional value as JSON: the value, or null when there is none (records
// write absent fields as null, never leave them out). The one way of writing
// an optional into a record, for the index's records and the command layer's
// alike; header only, for the libraries that use the JSON library.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <utility>

namespace text {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
template <class T>
nlohmann::ordered_json or_null(std::optional<T>&& v) {
    return v ? nlohmann::ordered_json(std::move(*v)) : nlohmann::ordered_json(nullptr);
}
// What `write` makes of the value (a name, a path's text, a record), or null.
template <class T, class Write>
nlohmann::ordered_json or_null(const std::optional<T>& v, Write&& write) {
    return v ? nlohmann::ordered_json(std::invoke(std::forward<Write>(write), *v)) : nlohmann::ordered_json(nullptr);
}

}  // namespace text
