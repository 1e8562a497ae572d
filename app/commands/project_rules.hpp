// The argument rules of the project commands: project names and member lists.
#pragma once

#include "app/errors.hpp"
#include "app/validate.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app::commands {

inline constexpr std::size_t kMaxProjectNameChars = 100;
inline constexpr std::size_t kMaxProjectMembers = 500;

// Ids are given from 1 up: 0 or a negative id names no project and is refused.
Check validate_project_id(std::string_view key, std::int64_t id);
// The name trimmed of white space at both ends; refused when empty, longer
// than 100 characters, or holding a control character.
CommandResult<std::string> validate_project_name(std::string_view key, std::string_view name);
// At most 500 absolute paths, each answered in normal form.
CommandResult<std::vector<std::string>> validate_member_paths(std::string_view key,
                                                              const std::vector<std::string>& paths);

}  // namespace app::commands
