// Readers and rules of the branch and tag commands' arguments. A
// rule answers "ipc.invalid_argument" under the argument's bare key (also for
// the fields of a switch target) with the broken rule as detail.
#pragma once

#include "app/args.hpp"
#include "app/validate.hpp"
#include "git_core/branches/reset.hpp"
#include "git_core/branches/switch_to.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace app::commands {

inline constexpr std::size_t kMaxTagMessageChars = 10000;

// {"kind": "branch", "name"} or {"kind": "detached", "rev"}.
Read<git_core::branches::SwitchTarget> read_switch_target(const nlohmann::json& value);
// "soft", "mixed", "hard".
Read<git_core::branches::ResetMode> read_reset_mode(const nlohmann::json& value);

// The branch target's name by the reference-name rule as "name", the detached
// target's revision by the revision rule as "rev".
Check validate_switch_target(const git_core::branches::SwitchTarget& target);
// The revision rule, then a "refs/heads/" prefix.
Check validate_local_branch(std::string_view name, std::string_view ref);
// At most 10,000 characters, and a line holding more than white space.
Check validate_tag_message(std::string_view name, std::string_view message);

}  // namespace app::commands
