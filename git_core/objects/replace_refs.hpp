// Whether a repository has replace references, which keep git from reading
// its commit-graph. Asked on every walk, count and ahead/behind count, so it
// reads no more than it must: the loose folder refs/replace/, and packed-refs
// by bisection when git wrote it sorted (a million tags, a few pages read).
#pragma once

#include <filesystem>
#include <string_view>

namespace git_core::objects {

// Any reference under refs/replace/ in the common git directory `common`.
bool has_replace_refs(const std::filesystem::path& common);

// Whether the text of a packed-refs file names a reference starting with
// `prefix`; read through when it is not marked sorted or a line is not read.
bool packed_has_prefix(std::string_view text, std::string_view prefix);

}  // namespace git_core::objects
