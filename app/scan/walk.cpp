/*
 * Searches each requested folder with a first-in, first-out queue and hands over what it finds
 * step by step, obeying the handler's answer after each one. The skip names and the counts are
 * made once in walk_folders and shared by all the folders, while the queue and folder_found belong
 * to a single walk_one call.
 */
#include "app/scan/walk.hpp"

#include "app/scan/classify.hpp"
#include "app/scan/listing.hpp"
#include "git_core/summary/summary.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

namespace app::scan {

namespace {

namespace fs = std::filesystem;

// Scan-wide counts: folders listed and candidates handed over.
struct WalkCounts {
    std::uint64_t scanned = 0;
    std::uint64_t found = 0;
};

struct QueuedFolder {
    fs::path path;
    std::uint32_t depth = 0;
};

// Empty when the marker names nothing to list, such as a submodule checkout.
std::optional<step::Candidate> candidate_of(const fs::path& folder, const fs::path& root) {
    auto classified = classify_marker(folder);
    if (!classified) return std::nullopt;
    return step::Candidate{folder, git_core::summary::name_of(folder), root, classified->kind,
                           std::move(classified->parent_path)};
}

// Subfolders one level down, in byte order of their names.
void queue_subfolders(std::deque<QueuedFolder>& queue, const QueuedFolder& parent, std::vector<std::string> names) {
    // readdir gives no fixed order; sorting makes the walk repeatable.
    std::sort(names.begin(), names.end());
    for (auto& name : names) queue.push_back({parent.path / name, parent.depth + 1});
}

// One requested folder; answers true when the handler said stop.
bool walk_one(const fs::path& root, const ScanOptions& options, const SkipNames& skip, WalkCounts& counts,
              const StepHandler& hand) {
    if (hand(step::FolderStarted{root})) return true;
    // Probing the root first gets its failure reported, whereas the loop below passes over folders
    // it cannot list.
    if (auto probed = probe_folder(root); !probed) return hand(step::FolderError{root, os_error_text(probed.error())});

    std::uint64_t folder_found = 0;
    std::deque<QueuedFolder> queue{{root, 0}};
    while (!queue.empty()) {
        const QueuedFolder next = std::move(queue.front());
        queue.pop_front();
        auto listing = list_folder(next.path, skip);
        if (!listing) continue;  // a folder inside the walk that cannot be listed is passed over
        // Only listed folders count: the 49th sends nothing, the 50th and 100th do.
        if (++counts.scanned % kProgressEvery == 0 && hand(step::Progress{root, counts.scanned, counts.found}))
            return true;
        if (listing->has_marker) {
            auto candidate = candidate_of(next.path, root);
            // The folder's subfolders are not queued either, so a marker ends the descent even
            // without a candidate.
            if (!candidate) continue;
            ++counts.found;
            ++folder_found;
            if (hand(std::move(*candidate))) return true;
        } else if (next.depth < options.max_depth) {
            // With max_depth 1 the root (depth 0) queues its subfolders at depth 1; those are
            // listed and checked for a marker, but queue nothing more.
            queue_subfolders(queue, next, std::move(listing->subfolders));
        }
    }
    return hand(step::FolderDone{root, folder_found});
}

}  // namespace

void walk_folders(const std::vector<fs::path>& folders, const ScanOptions& options, const StepHandler& hand) {
    const SkipNames skip(options.skip);
    WalkCounts counts;
    for (const auto& folder : folders)
        if (walk_one(folder, options, skip, counts, hand)) return;
}

}  // namespace app::scan
