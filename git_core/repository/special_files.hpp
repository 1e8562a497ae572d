// A repository whose HEAD, config, index, commondir, gitdir or packed-refs is
// not a regular file (a FIFO, a device) blocks whoever opens that file,
// libgit2 included: a FIFO waits for a writer that never comes. Such a
// repository is refused before anything opens it, with the file named. So is
// one whose .git file, HEAD, commondir or gitdir is larger than git writes it
// (line_files.hpp), and one whose packed-refs git would refuse for its
// unterminated last line: libgit2 would read either whole first. (libgit2's
// own opens refuse a FIFO, and a line file too large, in any case: see
// libgit2/open_guard.)
#pragma once

#include "git_core/errors.hpp"

#include <filesystem>

namespace git_core {

// The git directory found at or above `path` the way discovery looks for it
// (a ".git" folder or file, or a git directory itself), checked; RepoInvalid
// naming the file refused. Nothing found is no error:
// discovery reports that itself.
Result<void> refuse_special_files(const std::filesystem::path& path);

}  // namespace git_core
