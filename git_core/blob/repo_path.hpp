// Paths as the object-store sources accept them: a plain first component.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace git_core::blob {

// A leading root or share ("/" or "\") or a drive prefix ("C:").
bool has_root_or_prefix(std::string_view path);

// Whether the path's first component is a plain name: not empty, no root,
// no drive or share prefix, not "." or "..", and no NUL anywhere.
bool starts_with_plain_name(std::string_view path);

// The path with "/" for every "\", or nothing when the first test fails.
std::optional<std::string> repository_path(std::string_view path);

}  // namespace git_core::blob
