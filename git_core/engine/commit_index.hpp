// Dense numbers for the commits a walk meets: commits of the commit-graph keep
// their graph position, others are numbered after them as they are met. A
// node's parents and committer time come from the graph, or from the object.
#pragma once

#include "git_core/engine/commit_graph.hpp"
#include "git_core/engine/walk_types.hpp"

#include <git2/types.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace git_core::walk {

using Node = std::uint32_t;
inline constexpr std::uint64_t kInfiniteLevel = std::numeric_limits<std::uint64_t>::max();

class CommitIndex {
public:
    // `graph` may be null: every commit is then read from its object.
    CommitIndex(git_repository* repo, std::unique_ptr<CommitGraph> graph);
    ~CommitIndex();
    CommitIndex(const CommitIndex&) = delete;
    CommitIndex& operator=(const CommitIndex&) = delete;

    Node node(const git_oid& id);
    git_oid oid(Node n) const;
    std::uint32_t count() const { return graph_size_ + static_cast<std::uint32_t>(extras_.size()); }
    bool has_graph() const { return graph_ != nullptr; }

    // Reads the commit when the graph does not hold it; the error of a failed look-up.
    Result<void> load(Node n);
    // After a successful load:
    std::int64_t time(Node n) const;
    std::uint64_t level(Node n) const;  // infinite outside the graph
    // Parents in parent order.
    Result<void> parents(Node n, std::vector<Node>& out);

private:
    // A commit outside the graph; its parents live in `extra_parents_`.
    struct Extra {
        git_oid id;
        bool loaded = false;
        std::uint32_t parent_count = 0;
        std::int64_t time = 0;
        std::size_t first_parent = 0;
    };
    git_repository* repo_;
    git_odb* odb_ = nullptr;
    std::unique_ptr<CommitGraph> graph_;
    std::uint32_t graph_size_ = 0;
    std::vector<Extra> extras_;
    std::vector<git_oid> extra_parents_;
    OidMap<Node> extra_ids_;
    std::vector<std::uint32_t> scratch_;
};

}  // namespace git_core::walk
