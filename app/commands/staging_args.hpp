// Readers of apply_selection's `target` and `selection` arguments. Records
// read from an object (keys in any order, others ignored) or from an array of
// their fields in order; enumerations from a name or a one-key {name: null}.
#pragma once

#include "app/args.hpp"
#include "git_core/change_kind.hpp"
#include "git_core/staging/selection.hpp"

namespace app::commands {

// A change kind's name, or a one-member object {name: null}.
Read<git_core::ChangeKind> read_change_kind(const nlohmann::json& value);
Read<git_core::staging::PatchTarget> read_patch_target(const nlohmann::json& value);
Read<git_core::staging::PatchSelection> read_patch_selection(const nlohmann::json& value);

}  // namespace app::commands
