// What merging b into a would do, without touching a branch, the index or
// the work tree: decided by the comparison, and for diverged sides by git's
// in-memory merge (`merge-tree --write-tree`).
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace git_core::compare {

enum class PreviewKind { fast_forward, up_to_date, clean, conflicts };
std::string_view preview_kind_text(PreviewKind k);

struct MergePreview {
    PreviewKind kind = PreviewKind::up_to_date;
    std::vector<std::string> conflicts;  // byte order, no repeats
};

Result<MergePreview> merge_preview(const cli::GitProgram& git, const Repository& repo, std::string_view a,
                                   std::string_view b, const cli::ReadCancelFlag& cancel);

// The conflicted paths of merge-tree's -z output (the tree id first), with
// the "~<label>" or "~<label>_<digits>" git appends to a path it had to
// rename taken off, sorted and without repeats.
std::vector<std::string> conflict_paths(std::string_view out, std::string_view label_a, std::string_view label_b);

}  // namespace git_core::compare
