#include "app/program_end.hpp"

#include "app/runtime.hpp"
#include "platform/log.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

namespace app {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::program_end";
using Clock = std::chrono::steady_clock;

Clock::duration duration(ops::Deadline limit) {
    return std::chrono::duration_cast<Clock::duration>(std::max(limit, ops::Deadline::zero()));
}

// Taken out under their locks and stopped outside them: a watcher's stop
// joins its thread.
void stop_watchers(AppState& state) {
    std::unique_ptr<WatcherHandle> current;
    {
        std::lock_guard lock(state.repository_watcher_mutex);
        ++state.repository_watcher.generation;  // a start still under way installs nothing
        state.repository_watcher.wanted_root.reset();
        current = std::move(state.repository_watcher.current);
    }
    std::map<std::string, std::unique_ptr<WatcherHandle>> folders;
    {
        std::lock_guard lock(state.folder_watchers_mutex);
        folders = std::move(state.folder_watchers.by_root);
    }
    current.reset();
    folders.clear();
}

void release_walks(AppState& state) {
    std::vector<std::unique_ptr<WalkState>> walks;
    {
        std::lock_guard lock(state.walks_mutex);
        for (auto& [id, entry] : state.walks)
            if (entry.walk) walks.push_back(std::move(entry.walk));
        state.walks.clear();
    }
    walks.clear();
}

void release_repositories(AppState& state) {
    std::unordered_map<std::string, std::shared_ptr<git_core::Repository>> cached;
    {
        std::lock_guard lock(state.repositories.mutex);
        cached = std::move(state.repositories.entries);
    }
    cached.clear();
}

// The syntax set's warm-up joins the kept threads: it ends when the set has
// loaded, which a busy machine may make long.
void keep_warm_up(AppState& state) {
    std::optional<platform::Thread> thread;
    {
        std::lock_guard lock(state.syntax_warm_up_mutex);
        thread = std::move(state.syntax_warm_up);
    }
    if (thread) state.kept_threads->keep(std::move(*thread));
}

// The threads let go of before they ended, each on its way to its end: each
// step of the end has `limit`, so these get it afresh.
std::size_t join_kept_threads(AppState& state, ops::Deadline limit) {
    return state.kept_threads->join_all(Clock::now() + duration(limit));
}

}  // namespace

bool end_program(AppState& state, ops::Deadline limit) {
    ops::end_running_work(state, limit);
    // First what is queued: a task may still start a watcher or keep a walk,
    // or hold one it was to stop.
    if (state.runtime) (void)state.runtime->stop(duration(limit));
    stop_watchers(state);
    release_walks(state);
    release_repositories(state);
    keep_warm_up(state);
    std::size_t still_running = join_kept_threads(state, limit);
    // Every write has ended by now (end_running_work waits for one that has
    // begun, and no other begins): a git of ours still running reads, or was
    // told to stop and has not (SIGTERM ignored, its grace not yet over). Its
    // process group goes now, and the threads that wait for it (or for the
    // pipes of one killed a moment ago) get the limit again.
    state.git_program.children()->end();
    if (still_running > 0) still_running = join_kept_threads(state, limit);
    std::size_t runtime_threads = state.runtime ? state.runtime->threads_running() : 0;
    if (runtime_threads == 0 && still_running == 0) return true;
    platform::log::event(kTarget, platform::log::Level::warn,
                         "a thread of ours still runs at the end: leaving without cleaning up",
                         {{"kept_threads", still_running}, {"runtime_threads", runtime_threads}});
    return false;
}

}  // namespace app
