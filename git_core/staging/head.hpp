// Whether HEAD's branch has a commit yet: unstaging and the commit box ask
// this before choosing what git runs.
#pragma once

#include "git_core/repository/repository.hpp"
#include "git_core/errors.hpp"

namespace git_core::staging {

// True when HEAD names a branch without commits; libgit2's other failures are
// the internal error.
Result<bool> head_is_unborn(const Repository& repo);

}  // namespace git_core::staging
