// Who holds which running watcher: the open repository's slot (one watcher,
// with a generation counter so that only the latest watch_repository call
// installs) and the folder registry (at most 20 folder watchers for the
// repositories a project or folder view shows). A running watcher moves
// between the two without a restart. Lock order: the slot's mutex first; the
// folder mutex is released first. Watchers are stopped (their threads joined)
// only outside both locks.
#pragma once

#include "app/state.hpp"
#include "app/watcher/start.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app::watcher {

inline constexpr std::size_t kMaxFolderWatchers = 20;

using Stopping = std::vector<std::unique_ptr<RunningWatcher>>;

// Hands a watcher that stops being the open repository's to the folder
// registry. Gives it back (for the caller to stop) unless its root is
// requested, has no folder watcher, and is neither the slot's current nor
// its wanted root.
std::unique_ptr<RunningWatcher> offer_folder_watcher(AppState& state, const std::filesystem::path& root,
                                                     std::unique_ptr<RunningWatcher> watcher);

// ---- watch_repository ----
// Whether the slot already serves `root` with nothing wanted.
bool repository_already_watched(AppState& state, const std::filesystem::path& root);
// Registers `root` as wanted; answers the new generation.
std::uint64_t register_wanted(AppState& state, const std::filesystem::path& root);
// Drops the wanted root of `generation` when no later call has taken the slot:
// its start failed before it could settle the slot itself.
void abandon_wanted(AppState& state, std::uint64_t generation);
// Takes the folder registry's watcher of `root`, if any (the root stays requested).
std::unique_ptr<RunningWatcher> take_folder_watcher(AppState& state, const std::filesystem::path& root);

struct RepositoryStart {
    std::optional<platform::FsError> error;  // the start error the call answers, if any
    Stopping to_stop;                        // in the order they are to be stopped
};
// The blocking work: targets, index snapshot, start, install.
RepositoryStart start_repository_watcher(AppState& state, std::shared_ptr<shell::EventSink> sink,
                                         const std::filesystem::path& root, std::uint64_t generation,
                                         std::unique_ptr<RunningWatcher> taken);

// ---- watch_folder / unwatch_folder ----
struct FolderPlan {
    Stopping to_stop;
    std::vector<std::filesystem::path> to_start;
};
// Records the first 20 distinct roots as requested, drops the watchers no
// longer wanted and marks the roots to start.
FolderPlan plan_folder_watchers(AppState& state, const std::vector<std::string>& roots);
// Stops, starts (stopping at the watch limit) and answers the watched roots in path order.
std::vector<std::string> run_folder_plan(AppState& state, std::shared_ptr<shell::EventSink> sink, FolderPlan plan);
// Forgets every requested root and takes every folder watcher out.
Stopping take_all_folder_watchers(AppState& state);
// The roots that have a folder watcher, in path order.
std::vector<std::string> watched_folder_roots(AppState& state);

// ---- close_repository ----
struct CloseRelease {
    std::shared_ptr<git_core::Repository> repository;
    std::vector<std::unique_ptr<WalkState>> walks;
    std::unique_ptr<RunningWatcher> watcher;

    bool empty() const { return !repository && walks.empty() && !watcher; }
};
// Forgets the cache entry, the walks and the highlight results of `root`,
// cancels a wanted start of it and retires its running watcher. What must be
// released (possibly blocking) is handed back.
CloseRelease forget_repository_parts(AppState& state, const std::filesystem::path& root);

// The slot's running watcher root, for tests and diagnostics.
std::optional<std::filesystem::path> current_repository_root(AppState& state);

}  // namespace app::watcher
