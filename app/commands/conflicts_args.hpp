// Readers and rules of the conflict commands' arguments. A rule answers
// "ipc.invalid_argument" under the argument's bare key with the broken rule
// as detail.
#pragma once

#include "app/args.hpp"
#include "app/validate.hpp"
#include "git_core/sides/take_side.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace app::commands {

// "ours", "theirs".
Read<git_core::sides::Side> read_side(const nlohmann::json& value);

// The path-list rule, then every path spelled as git lists it: no backslash,
// no empty component.
Check validate_conflict_paths(std::string_view name, const std::vector<std::string>& paths);

}  // namespace app::commands
