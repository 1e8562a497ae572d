// A read-only view of git's commit-graph file (or chain of files): every
// commit's parents, committer time, topological level and generation without
// reading objects. Only used when git itself would trust it for the repository.
#pragma once

#include "git_core/objects/file_view.hpp"
#include "git_core/objects/mapped_files.hpp"

#include <git2/oid.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct git_repository;

namespace git_core::objects {

class CommitGraph {
public:
    // The repository's graph, when one is present, readable and usable;
    // `shared`: the repository's mappings, to read through and to leave.
    static std::unique_ptr<CommitGraph> open(git_repository* repo, MappedFiles* shared = nullptr);
    static std::unique_ptr<CommitGraph> open_folder(const std::filesystem::path& objects_dir,
                                                    MappedFiles* shared = nullptr);
    ~CommitGraph();
    CommitGraph(const CommitGraph&) = delete;
    CommitGraph& operator=(const CommitGraph&) = delete;

    // Reads go through a file view, so none of these is const. A record that
    // cannot be read answers as a damaged file does.
    std::uint32_t size() const { return total_; }
    std::optional<std::uint32_t> find(const git_oid& id);
    git_oid oid(std::uint32_t pos);
    std::int64_t commit_time(std::uint32_t pos);
    std::uint32_t level(std::uint32_t pos);
    // Whether every layer holds corrected commit dates (generation data),
    // which git then takes for the generation in place of the level.
    bool has_corrected_dates() const { return corrected_dates_; }
    // The generation git orders by: the corrected commit date when every
    // layer holds one, else the level.
    std::uint64_t generation(std::uint32_t pos);
    // Parent positions in parent order, appended to `out`; false when the file is damaged.
    bool parents(std::uint32_t pos, std::vector<std::uint32_t>& out);
    // See FileView::rest.
    void rest();

private:
    struct Layer {
        std::unique_ptr<FileView> file;
        std::uint32_t count = 0;
        std::uint32_t first = 0;  // global position of its first commit
        std::uint32_t fanout[256] = {};
        std::uint64_t lookup = 0;
        std::uint64_t data = 0;
        std::uint64_t edges = 0;
        std::uint64_t edge_count = 0;
        std::uint64_t dates = 0;  // GDAT, 0 when absent
        std::uint64_t date_overflows = 0;
        std::uint64_t date_overflow_count = 0;
    };
    CommitGraph() = default;
    bool add_layer(const std::filesystem::path& file, MappedFiles* shared);
    Layer& layer_of(std::uint32_t pos);
    // The commit's 16 bytes after its tree id: parents, level and time; null when unreadable.
    const unsigned char* record(std::uint32_t pos);

    std::vector<Layer> layers_;
    std::uint32_t total_ = 0;
    bool corrected_dates_ = true;
};

}  // namespace git_core::objects
