// An optional value as JSON: the value, or null when there is none (records
// write absent fields as null, never leave them out).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace app {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
template <class T>
nlohmann::ordered_json or_null(std::optional<T>&& v) {
    return v ? nlohmann::ordered_json(std::move(*v)) : nlohmann::ordered_json(nullptr);
}

}  // namespace app
