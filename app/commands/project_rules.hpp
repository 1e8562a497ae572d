// The argument rules of the project commands: project names and member lists.
#pragma once

#include "app/errors.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace app::commands {

inline constexpr std::size_t kMaxProjectNameChars = 100;
inline constexpr std::size_t kMaxProjectMembers = 500;

// The name trimmed of white space at both ends; refused when empty, longer
// than 100 characters, or holding a control character.
CommandResult<std::string> validate_project_name(std::string_view key, std::string_view name);
// At most 500 absolute paths, each answered in normal form.
CommandResult<std::vector<std::string>> validate_member_paths(std::string_view key,
                                                              const std::vector<std::string>& paths);

}  // namespace app::commands
