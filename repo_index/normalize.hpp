// Repository path normalisation: the canonical form under which the index
// keys a repository, and the lexical rebuild used when there is none.
#pragma once

#include <filesystem>

namespace repo_index::scan {

// The path split into components and joined again with "/": repeated and
// trailing separators and "." components go (a leading "." stays), ".."
// stays. Touches no file system.
std::filesystem::path rebuild_path(const std::filesystem::path& path);

// realpath() of the path (links resolved), rebuilt; when it cannot be
// resolved (missing, no access), the path itself rebuilt. Never fails.
std::filesystem::path normalize_repo_path(const std::filesystem::path& path);

}  // namespace repo_index::scan
