// libgit2's error codes and classes as the engine's error kinds, one function
// per kind of call: the same code means different things to different calls
// (GIT_EAMBIGUOUS is a corrupt object to a look-up, an unknown name to the
// revision parser).
#pragma once

#include "git_core/errors.hpp"
#include "git_core/libgit2/last_error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace git_core::git2 {

// A failed look-up, read or peel of `object`: a missing, ambiguous or invalid
// object, or a failure of the zlib, odb or object class, is a corrupt object;
// the rest is Other.
EngineError object_error(std::string object, const Git2Failure& failure);
// Same, from libgit2's last error.
EngineError object_error(std::string object, int code);
// A blob header the store does not have is a missing blob; the rest as objects.
EngineError blob_error(std::string id, int code);
// A revision or ref that exists but does not peel to a commit.
bool names_no_commit(int code);
// The revision parser's refusal of `text`: unknown, ambiguous or not naming a
// commit is RefNotFound; a failure of the store is a corrupt object `text`.
EngineError revision_error(const std::string& text, const Git2Failure& failure);
// Opening the repository the user named. libgit2 refuses one of another
// owner (safe.directory): that is a refusal, not a missing repository.
EngineError open_error(const std::filesystem::path& path, const Git2Failure& failure);
// Opening again a git directory the engine opened before.
EngineError reopen_error(const std::filesystem::path& git_dir, const Git2Failure& failure);

}  // namespace git_core::git2
