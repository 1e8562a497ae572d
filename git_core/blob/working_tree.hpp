// The working-tree source: a file under the work-tree root, read from disk
// without the repository's lock.
#pragma once

#include "git_core/blob/content.hpp"
#include "git_core/errors.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::blob {

// The components of a working-tree path ("/" and "\" both separate; "."
// components dropped), or nothing when the path is refused before any disk
// access: no component, a root, a drive or share prefix, "..", a NUL, or a
// component ".git" in any letter case (nothing in a git folder is content).
std::optional<std::vector<std::string_view>> working_tree_components(std::string_view path);

// The file at `path` (as sent) under `root`, as git sees it: a symbolic link
// reads as its target text, and a path through a linked folder is refused.
// Every refusal is RefNotFound with "working tree:{path}".
Result<std::string> read_working_tree(const std::filesystem::path& root, std::string_view path);

// Reads at most `cap` + 1 bytes of the regular file `file`, so a file that
// grew after its size was checked is refused and not read whole.
Result<std::string> read_file_capped(const std::filesystem::path& file, std::string_view sent_path,
                                     std::uint64_t cap = kSizeCap);

}  // namespace git_core::blob
