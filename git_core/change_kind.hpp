// The seven kinds of change a path can carry, and their JSON names.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace git_core {

enum class ChangeKind : std::uint8_t { added, modified, deleted, renamed, copied, type_changed, unmerged };

inline constexpr std::string_view kChangeKindNames[] = {"added",  "modified",     "deleted", "renamed",
                                                        "copied", "type-changed", "unmerged"};

std::string_view change_kind_name(ChangeKind kind);
// Writes the kind's name as a JSON string.
void serialize(ChangeKind kind, std::string& out);
// A name, or a one-member object {name: null}; otherwise the reader's error text.
std::expected<ChangeKind, std::string> deserialize_change_kind(const nlohmann::json& value);

// The JSON value of an optional kind: its name, or null.
nlohmann::ordered_json change_kind_json(std::optional<ChangeKind> kind);

}  // namespace git_core
