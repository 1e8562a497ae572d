// The watcher thread: classifies what the file-system watcher reports, gathers
// it for 150 ms from the first recorded change (the window is never
// extended) and emits one `repo:changed` per window.
#pragma once

#include "app/errors.hpp"
#include "app/watcher/classify.hpp"
#include "git_core/objects/index_snapshot.hpp"
#include "shell/bridge/bridge.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {
class FsWatcher;
}

namespace app::watcher {

inline constexpr auto kWindow = std::chrono::milliseconds(150);
inline constexpr auto kIdleWait = std::chrono::seconds(3600);

struct RepoChanged {
    std::string repo;
    std::vector<std::string> kinds;  // "refs", "index", "worktrees", "status" (those present, in this order)
    std::vector<std::string> paths;
    std::optional<std::vector<std::string>> index_paths;  // nothing: all of the index
    bool conflicts_changed = false;
};

// Two digests of the index: tells only that something changed.
struct LightBaseline {
    bool have = false;
    git_core::objects::index_file::IndexFingerprint fingerprint;
};
// Every index row: names the changed paths.
struct FullBaseline {
    std::optional<std::vector<git_core::objects::index_file::IndexRow>> rows;
};
using IndexBaseline = std::variant<LightBaseline, FullBaseline>;

struct IndexDelta {
    std::optional<std::vector<std::string>> index_paths;
    bool conflicts_changed = true;
};

// The changed rows between two snapshots (rows only on one side, or with a
// different mode, flags or id), as index paths and whether a conflict moved.
IndexDelta compare_snapshots(const std::vector<git_core::objects::index_file::IndexRow>& before,
                             const std::vector<git_core::objects::index_file::IndexRow>& after);
// Reads the index file again, compares it with the baseline and keeps the new read.
IndexDelta index_delta(IndexBaseline& baseline, const std::filesystem::path& index_file);
// The warning once per process, the debug event every time.
void index_unreadable(const git_core::EngineError& error);

// The event of what the set holds (nothing when it holds no kind); empties it.
std::optional<RepoChanged> take_changes(ChangeSet& changes, const std::string& repo);

using Emit = std::function<void(const RepoChanged&)>;
// Emits "repo:changed" through `sink`, written by watch_json.
std::expected<void, CommandError> emit(shell::EventSink* sink, const RepoChanged& event);
// The loop's callback: emit(), logging a failure.
Emit emitter(std::shared_ptr<shell::EventSink> sink);

struct LoopInput {
    IndexBaseline baseline;
    std::shared_ptr<platform::FsWatcher> fs;
    Emit emit;
    WatchContext context;
    std::shared_ptr<std::atomic<bool>> folder_role;
};

// The thread body of every watcher; returns once the file-system watcher is closed.
void run_loop(LoopInput input);

}  // namespace app::watcher
