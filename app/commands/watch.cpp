// The watcher commands: watch_repository (the open repository's watcher),
// watch_folder / unwatch_folder (the folder view's watchers) and
// close_repository, which forgets a repository and retires its watcher.
// None takes an operation id or has a deadline; the blocking parts (opening,
// reading the index, starting and stopping watchers) run on the blocking pool.
#include "app/commands/dispatcher.hpp"
#include "app/commands/groups.hpp"
#include "app/runtime.hpp"
#include "app/watcher/registry.hpp"
#include "platform/log.hpp"
#include "platform/memory.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace {

constexpr std::string_view kRepoTarget = "talvoru_lib::commands::repo";
constexpr std::string_view kFolderTarget = "talvoru_lib::commands::watch";

CommandError unavailable(const platform::FsError& error) {
    CommandError e;
    e.code = "watcher.unavailable";
    e.message = "Changes in this repository will not be detected automatically";
    e.detail = error.kind == platform::FsErrorKind::watch_limit ? std::string(watcher::kWatchLimitText) : error.text();
    return e;
}

CommandError task_failed(std::string_view what, std::string_view why) {
    return CommandError::internal(fmt::format("{}: {}", what, why));
}

// Runs `work(reply)` on the blocking pool. A task that throws, or that the
// runtime drops unrun, still answers: "internal" "{what}: {why}".
template <class Work>
void run_watcher_task(Call& call, std::string_view what, Work work) {
    Reply reply = call.reply();
    call.state().runtime->spawn_blocking(
        [reply, what = std::string(what), work = std::move(work)]() mutable {
            try {
                work(reply);
            } catch (const std::exception& e) {
                reply.error(task_failed(what, e.what()));
            } catch (...) {
                reply.error(task_failed(what, "the task threw"));
            }
        },
        [reply, what = std::string(what)] { reply.error(task_failed(what, kAbandonedText)); });
}

void watch_repository(Call& call) {
    auto root = call.args().string("root");
    if (!root) return call.reply().args_error(root.error());
    platform::log::Span span(kRepoTarget, "watch_repository", {{"root", nlohmann::json(*root).dump()}});

    AppState& state = call.state();
    std::filesystem::path path(*root);
    if (watcher::repository_already_watched(state, path)) return call.reply().ok(nullptr);
    std::uint64_t generation = watcher::register_wanted(state, path);
    auto taken = std::make_shared<std::unique_ptr<watcher::RunningWatcher>>(watcher::take_folder_watcher(state, path));

    run_watcher_task(
        call, "watcher task failed", [state = call.shared_state(), path, generation, taken](const Reply& reply) {
            watcher::RepositoryStart started;
            try {
                started = watcher::start_repository_watcher(*state, state->events, path, generation, std::move(*taken));
            } catch (...) {
                // The slot must not stay wanted by a start that never settles it.
                watcher::abandon_wanted(*state, generation);
                throw;
            }
            // Every replaced watcher has stopped before the answer.
            for (auto& w : started.to_stop) w.reset();
            if (started.error) return reply.error(unavailable(*started.error));
            reply.ok(nullptr);
        });
}

void watch_folder(Call& call) {
    auto roots = call.args().strings("roots");
    if (!roots) return call.reply().args_error(roots.error());
    platform::log::Span span(kFolderTarget, "watch_folder", {{"roots", nlohmann::json(*roots).dump()}});

    auto plan = std::make_shared<watcher::FolderPlan>(watcher::plan_folder_watchers(call.state(), *roots));
    run_watcher_task(call, "folder watcher task failed", [state = call.shared_state(), plan](const Reply& reply) {
        auto watched = watcher::run_folder_plan(*state, state->events, std::move(*plan));
        reply.ok(shell::Json(std::move(watched)));
    });
}

void unwatch_folder(Call& call) {
    platform::log::Span span(kFolderTarget, "unwatch_folder");
    auto stopping = std::make_shared<watcher::Stopping>(watcher::take_all_folder_watchers(call.state()));
    run_watcher_task(call, "folder watcher task failed", [stopping](const Reply& reply) {
        for (auto& w : *stopping) w.reset();
        reply.ok(nullptr);
    });
}

void close_repository(Call& call) {
    auto root = call.args().string("root");
    if (!root) return call.reply().args_error(root.error());
    platform::log::Span span(kRepoTarget, "close_repository", {{"root", *root}});

    auto release = std::make_shared<watcher::CloseRelease>(watcher::forget_repository_parts(call.state(), *root));
    if (release->empty()) return call.reply().ok(false);
    bool was_cached = release->repository != nullptr;
    run_watcher_task(call, "close task failed", [release, was_cached](const Reply& reply) {
        // The repository first, then the walks, then the watcher (whose stop joins its thread).
        release->repository.reset();
        release->walks.clear();
        release->watcher.reset();
        platform::give_back_free_memory();
        reply.ok(was_cached);
    });
}

}  // namespace

void register_watch(Dispatcher& d) {
    d.add("watch_repository", watch_repository);
    d.add("watch_folder", watch_folder);
    d.add("unwatch_folder", unwatch_folder);
    d.add("close_repository", close_repository);
}

}  // namespace app::commands
