// HEAD's commit id as the outcome of an operation reports it.
#pragma once

#include "git_core/repository/repository.hpp"
#include "git_core/errors.hpp"

#include <optional>
#include <string>

namespace git_core::branches {

// 40 lower-case hexadecimal digits; nothing on an unborn branch or when HEAD
// names no commit.
Result<std::optional<std::string>> head_id(const Repository& repo);

}  // namespace git_core::branches
