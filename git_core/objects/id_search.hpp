// Finding an id in the sorted id table of a pack index or a commit-graph.
#pragma once

#include "git_core/objects/file_view.hpp"

#include <git2/oid.h>

#include <cstdint>
#include <optional>

namespace git_core::objects {

// The position of `id` among the ids at `table` (20 bytes each), searched in
// [lo, hi), the range its fan-out gives. Ids are uniformly spread, so the
// guess from its leading bytes lands within a few dozen entries: the search
// widens from there and ends in a binary search of a small range, reading a
// block or two where a plain binary search reads a dozen scattered pages.
// Nothing when it is absent or the table cannot be read.
std::optional<std::uint32_t> find_id(FileView& view, std::uint64_t table, std::uint32_t lo, std::uint32_t hi,
                                     const git_oid& id);

}  // namespace git_core::objects
