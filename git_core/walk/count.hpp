// Counting the commits of a walk scope, stopping at 100,000.
#pragma once

#include "git_core/repository/repository.hpp"
#include "git_core/walk/types.hpp"

namespace git_core::count {

inline constexpr std::uint32_t kCap = 100000;

struct CommitCount {
    std::uint32_t count = 0;
    bool capped = false;
};

Result<CommitCount> count(const Repository& repository, const walk::WalkScope& scope,
                          const cli::ReadCancelFlag& cancel);
// The count over an opened handle; `use_graph` lets it read git's commit-graph file.
Result<CommitCount> count_in(git_repository* repo, const walk::WalkScope& scope, const cli::ReadCancelFlag& cancel,
                             bool use_graph = true);

}  // namespace git_core::count
