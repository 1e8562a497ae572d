// The stash list: the reflog of refs/stash, read in-process.
#pragma once

#include "git_core/libgit2/handles.hpp"
#include "git_core/errors.hpp"

#include <optional>

namespace git_core::refs {
class RefFiles;
}

namespace git_core::stash {

// The opened reflog of refs/stash; nothing when the reference or its reflog
// does not exist. The caller holds the repository's lock. `files`, the
// references already read, tells whether refs/stash exists where it can.
Result<std::optional<git2::Reflog>> list(git_repository* repo, const refs::RefFiles* files = nullptr);

}  // namespace git_core::stash
