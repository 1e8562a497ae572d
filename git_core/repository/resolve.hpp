// Revision text to commit id. libgit2's revision parser peeled to a commit is
// the only way a text resolves; after a failure the resolver looks for an
// object missing from the store, so a damaged repository is reported as such
// and not as an unknown name.
#pragma once

#include "git_core/repository/reopen.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/errors.hpp"
#include "git_core/libgit2/last_error.hpp"

#include <git2/oid.h>

#include <optional>
#include <string>
#include <string_view>

namespace git_core {

std::string oid_text(const git_oid& id);

namespace resolve {

inline constexpr int kTagChainLimit = 16;

// Caller holds the handle's lock.
Result<git_oid> revision(git_repository* repo, std::string_view text);
// Two revisions resolved under the handle's lock (taken here), with where
// another handle opens the repository for the work that follows the lock.
struct Pair {
    git_oid a;
    git_oid b;
    HandleLocation where;
};
Result<Pair> pair(const Repository& handle, std::string_view a, std::string_view b);
// The error of a failed look-up of `id` (when known).
EngineError object_failure(git_repository* repo, const std::optional<git_oid>& id, const Git2Failure& failure);
// The first object missing from the store along `id`'s tag chain.
std::optional<git_oid> missing_in_tag_chain(git_repository* repo, const git_oid& id);

}  // namespace resolve

}  // namespace git_core
