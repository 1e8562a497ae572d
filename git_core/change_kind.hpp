// The seven kinds of change a path can carry, and their names on the wire.
#pragma once

#include <cstdint>
#include <string_view>

namespace git_core {

enum class ChangeKind : std::uint8_t { added, modified, deleted, renamed, copied, type_changed, unmerged };

inline constexpr std::string_view kChangeKindNames[] = {"added",  "modified",     "deleted", "renamed",
                                                        "copied", "type-changed", "unmerged"};

std::string_view change_kind_name(ChangeKind kind);

}  // namespace git_core
