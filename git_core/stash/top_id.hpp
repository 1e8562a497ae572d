// The commit that refs/stash names: a push compares it before and after git
// runs to tell whether a stash was made.
#pragma once

#include "git_core/repository/repository.hpp"
#include "git_core/errors.hpp"

#include <optional>
#include <string>

namespace git_core::stash {

// 40 lower-case hexadecimal digits; nothing when refs/stash does not exist or
// is symbolic.
Result<std::optional<std::string>> top_id(const Repository& repo);

}  // namespace git_core::stash
