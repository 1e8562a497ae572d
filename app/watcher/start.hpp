// Starting a watcher: the folders to watch and what the classifier needs to
// know of them (a WatchContext), the file-system registrations and the
// "talvoru-watcher" thread. A running watcher is a RunningWatcher; dropping
// it stops the watcher and waits for its thread.
#pragma once

#include "app/state.hpp"
#include "app/watcher/classify.hpp"
#include "app/watcher/loop.hpp"
#include "platform/fs_watcher.hpp"
#include "platform/threads.hpp"

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>

namespace git_core {
class Repository;
}

namespace app::watcher {

inline constexpr const char* kThreadName = "talvoru-watcher";
inline constexpr std::string_view kWatchLimitText = "too many watched folders for this system (inotify limit)";

class RunningWatcher final : public WatcherHandle {
public:
    RunningWatcher(std::shared_ptr<platform::FsWatcher> fs, std::shared_ptr<std::atomic<bool>> folder_role,
                   platform::Thread thread, std::filesystem::path root);
    ~RunningWatcher() override;

    // The root the current owner knows it by, as that owner was given it.
    const std::filesystem::path& root() const { return root_; }
    void set_root(std::filesystem::path root) { root_ = std::move(root); }

    // From now on the loop keeps only index digests, as folder watchers do.
    void become_folder_watcher();
    bool folder_role() const { return folder_role_->load(); }

private:
    std::shared_ptr<platform::FsWatcher> fs_;
    std::shared_ptr<std::atomic<bool>> folder_role_;
    platform::Thread thread_;
    std::filesystem::path root_;
};

// The canonical forms filled in, no tracked build folders.
WatchContext targets(std::filesystem::path root, std::filesystem::path git_dir, std::filesystem::path common_dir);
// The context of an open repository, with the build folders its index tracks.
WatchContext repository_targets(const git_core::Repository& repo);

// Folders the file-system watcher never registers: the object store, and the
// untracked build folders at the top of the work tree.
bool excluded_folder(const WatchContext& context, const std::filesystem::path& dir);

// Registers the context's folders and starts the thread.
std::expected<std::unique_ptr<RunningWatcher>, platform::FsError> start(WatchContext context, IndexBaseline baseline,
                                                                        Emit emit);

}  // namespace app::watcher
