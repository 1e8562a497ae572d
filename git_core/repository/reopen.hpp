// A second libgit2 handle of an open repository, for a thread other than the
// one holding the Repository handle's lock. The caller owns and frees it.
#pragma once

#include "git_core/errors.hpp"

#include <filesystem>
#include <optional>

struct git_repository;

namespace git_core {

// The work tree is tried first (no search) and kept only when its git
// directory is `git_dir`; otherwise `git_dir` itself is opened.
Result<git_repository*> reopen_repository(const std::filesystem::path& git_dir,
                                          const std::optional<std::filesystem::path>& work_tree);

}  // namespace git_core
