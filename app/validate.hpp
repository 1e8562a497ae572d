// The shared argument checks. Each takes the argument's key and its value and
// answers the first broken rule as an "ipc.invalid_argument" error.
#pragma once

#include "app/errors.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace app {

using Check = std::expected<void, CommandError>;

inline constexpr std::size_t kMaxRepoPaths = 10000;
inline constexpr std::size_t kMaxPathChars = 4096;
inline constexpr std::size_t kMaxRevChars = 200;

Check validate_repo_paths(std::string_view name, const std::vector<std::string>& paths);
Check validate_repo_path(std::string_view name, std::string_view path);
Check validate_rev(std::string_view name, std::string_view rev);
// The revision rule without the control-character rule: not blank, at most
// 200 characters, no leading dash. The comparison passes its texts on as given.
Check validate_compare_rev(std::string_view name, std::string_view rev);
Check validate_ref_name(std::string_view name, std::string_view ref);
// The control-character rule of validate_rev alone, for texts that libgit2
// reads as C strings (a NUL would cut them) or git takes as one argument.
Check validate_no_control(std::string_view name, std::string_view text);
// For free texts that may hold line breaks and tabs but reach git as an
// argument: git reads it as a C string, so a NUL would cut it short and git
// would act on another text than the one checked.
Check validate_no_nul(std::string_view name, std::string_view text);
// 40 or 64 digits 0-9 a-f (lower case only), not all zeros.
Check validate_full_hash(std::string_view name, std::string_view hash);
// On success the path in normal form, to be used instead of the text given.
// Linux form: absolute means a leading "/"; components are joined by "/",
// doubled separators and "." components drop, ".." stays unresolved.
CommandResult<std::string> validate_absolute_path(std::string_view name, std::string_view path);

}  // namespace app
