// The in-process walk engine: orders commits itself with a priority queue on
// the committer time, in date-topo order (no commit before any of its
// children) or lazy order (newest queued commit first), filters them, builds
// rows and lays them out in lanes.
#pragma once

#include "git_core/walk/filter.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/walk/types.hpp"

#include <memory>
#include <optional>

namespace git_core::walk {

struct WalkRequest {
    WalkScope scope;
    WalkOrder order = WalkOrder::DateTopo;
    std::uint32_t page_size = 1;  // as requested; clamped here
    std::optional<filter::WalkFilter> filter;
};

// Opens the walk's own handle, resolves the scope and builds the engine.
Result<std::unique_ptr<WalkEngine>> start(const Repository& repository, const WalkRequest& request,
                                          const cli::ReadCancelFlag& cancel);

// The engine over an already opened handle and resolved tips (tests use it
// directly). `use_graph` lets it read git's commit-graph file; `shared` are
// the repository's mappings, which it reads through and leaves for later walks;
// `texts` its kept commit texts, read first and added to. The engine keeps
// both alive for as long as it lives.
std::unique_ptr<WalkEngine> make_engine(OwnedRepo repo, WalkOrder order, std::uint32_t page_size,
                                        std::optional<filter::CommitFilter> filter, ScopeTips tips, LabelMap labels,
                                        bool use_graph = true, std::shared_ptr<objects::MappedFiles> shared = nullptr,
                                        std::shared_ptr<objects::CommitTexts> texts = nullptr);

}  // namespace git_core::walk
