// Where a stash, named by its commit hash, stands in the stash list now. The
// page never names a stash by position: positions move as stashes come and go.
#pragma once

#include "git_core/repository/repository.hpp"
#include "git_core/errors.hpp"

#include <cstddef>
#include <string_view>

namespace git_core::stash {

// N of stash@{N} for the newest entry whose commit is `hash`, reflog entries
// with time 0 not counted; stash.not_found when there is none or the text is
// no 40-digit object id.
Result<std::size_t> find_index(const Repository& repo, std::string_view hash);

EngineError not_found(std::string_view hash);

}  // namespace git_core::stash
