// A read-only view of git's commit-graph file (or chain of files): every
// commit's parents, committer time and topological level without reading
// objects. Only used when git itself would trust it for the repository.
#pragma once

#include <git2/oid.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct git_repository;

namespace git_core::walk {

class CommitGraph {
public:
    // The repository's graph, when one is present, readable and usable.
    static std::unique_ptr<CommitGraph> open(git_repository* repo);
    static std::unique_ptr<CommitGraph> open_folder(const std::filesystem::path& objects_dir);
    ~CommitGraph();
    CommitGraph(const CommitGraph&) = delete;
    CommitGraph& operator=(const CommitGraph&) = delete;

    std::uint32_t size() const { return total_; }
    std::optional<std::uint32_t> find(const git_oid& id) const;
    git_oid oid(std::uint32_t pos) const;
    std::int64_t commit_time(std::uint32_t pos) const;
    std::uint32_t level(std::uint32_t pos) const;
    // Parent positions in parent order, appended to `out`; false when the file is damaged.
    bool parents(std::uint32_t pos, std::vector<std::uint32_t>& out) const;

private:
    struct Layer {
        const unsigned char* base = nullptr;
        std::size_t length = 0;
        std::uint32_t count = 0;
        std::uint32_t first = 0;  // global position of its first commit
        const unsigned char* fanout = nullptr;
        const unsigned char* lookup = nullptr;
        const unsigned char* data = nullptr;
        const unsigned char* edges = nullptr;
        std::size_t edge_count = 0;
    };
    CommitGraph() = default;
    bool add_layer(const std::filesystem::path& file);
    const Layer& layer_of(std::uint32_t pos) const;
    const unsigned char* record(std::uint32_t pos) const;

    std::vector<Layer> layers_;
    std::uint32_t total_ = 0;
};

}  // namespace git_core::walk
