/*
 * Writes the input as info/commit-graph, opens the folder as a graph and fails the input only when
 * a parent or a looked-up position is not below the graph's size.
 */
#include "fuzz/entries/entries.hpp"
#include "fuzz/entries/write_file.hpp"
#include "git_core/objects/commit_graph.hpp"

#include <algorithm>
#include <vector>

namespace talvoru_fuzz {

namespace {

constexpr std::uint32_t kMostRecords = 64;

}  // namespace

bool commit_graph_file(Bytes data, const std::filesystem::path& scratch) {
    if (!write_file(scratch / "info" / "commit-graph", data)) return true;
    auto graph = git_core::objects::CommitGraph::open_folder(scratch);
    if (!graph) return true;
    std::vector<std::uint32_t> parents;
    for (std::uint32_t pos = 0; pos < std::min(graph->size(), kMostRecords); ++pos) {
        const git_oid id = graph->oid(pos);
        graph->commit_time(pos);
        graph->level(pos);
        parents.clear();
        if (graph->parents(pos, parents))
            for (std::uint32_t parent : parents)
                if (parent >= graph->size()) return false;
        // A miss passes, and so does a hit at a position other than pos: only the range is
        // checked.
        if (auto found = graph->find(id); found && *found >= graph->size()) return false;
    }
    return true;
}

}  // namespace talvoru_fuzz
