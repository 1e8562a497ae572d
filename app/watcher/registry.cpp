/*
 * Decides which watcher serves which root and moves watchers between two places: the single slot
 * of the open repository and the folder registry. For folders, plan_folder_watchers() marks
 * entries under the locks and run_folder_plan() does the slow stopping and starting without them.
 * For the repository, register_wanted() hands out a generation that start_repository_watcher()
 * checks before it fills the slot. Where both mutexes are held, the slot's is taken before the
 * folders', and new code must keep that order. Stopping joins a thread, so watchers to be stopped
 * are moved out and destroyed after the locks are released.
 */
#include "app/watcher/registry.hpp"

#include "git_core/repository/repository.hpp"
#include "platform/log.hpp"

#include <algorithm>
#include <set>

namespace app::watcher {

namespace {

// The design logs the registry's warnings as the application state's.
constexpr std::string_view kStateTarget = "talvoru_lib::state";

// One requested (or still starting) root of the folder registry, filed in
// FolderWatchers::by_root under its path key.
struct FolderEntry final : WatcherHandle {
    std::filesystem::path root;  // as the caller passed it
    // True while the latest plan asks for this root. An entry can be requested without a watcher,
    // for example while the repository slot serves the same root.
    bool requested = false;
    // Set by the plan and cleared when the start ends. It keeps the entry alive meanwhile and
    // stops a second plan from starting the same root again.
    bool starting = false;
    std::unique_ptr<RunningWatcher> watcher;
};

// The downcast relies on entry_for() being the place where entries are made, with FolderEntry as
// their type. The caller holds folder_watchers_mutex, also for as long as it uses the pointer.
FolderEntry* find_entry(FolderWatchers& folders, const std::string& key) {
    auto it = folders.by_root.find(key);
    return it == folders.by_root.end() ? nullptr : static_cast<FolderEntry*>(it->second.get());
}

FolderEntry& entry_for(FolderWatchers& folders, const std::string& key, const std::filesystem::path& root) {
    auto& slot = folders.by_root[key];
    if (!slot) {
        auto entry = std::make_unique<FolderEntry>();
        entry->root = root;
        slot = std::move(entry);
    }
    return static_cast<FolderEntry&>(*slot);
}

// Erases the entry once nothing needs it; a pointer obtained from find_entry() before this call
// may be dangling afterwards.
void prune(FolderWatchers& folders, const std::string& key) {
    FolderEntry* e = find_entry(folders, key);
    if (e && !e->requested && !e->starting && !e->watcher) folders.by_root.erase(key);
}

// A borrowed pointer, good only while repository_watcher_mutex is held, since another thread may
// empty the slot.
RunningWatcher* current_watcher(RepositoryWatcherSlot& slot) {
    return static_cast<RunningWatcher*>(slot.current.get());
}

std::optional<std::string> current_key(RepositoryWatcherSlot& slot) {
    if (RunningWatcher* w = current_watcher(slot)) return path_key(w->root());
    return std::nullopt;
}

std::optional<std::string> wanted_key(RepositoryWatcherSlot& slot) {
    if (slot.wanted_root) return path_key(*slot.wanted_root);
    return std::nullopt;
}

std::unique_ptr<RunningWatcher> take_current(RepositoryWatcherSlot& slot) {
    // release() leaves the slot empty and passes ownership on; an empty slot yields a null
    // pointer.
    return std::unique_ptr<RunningWatcher>(static_cast<RunningWatcher*>(slot.current.release()));
}

// Component by component, names byte by byte.
bool path_order(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        std::vector<std::string> parts;
        std::string key = path_key(s);
        std::size_t start = key.starts_with('/') ? 1 : 0;
        while (start <= key.size()) {
            std::size_t end = key.find('/', start);
            if (end == std::string::npos) end = key.size();
            parts.push_back(key.substr(start, end - start));
            start = end + 1;
        }
        return parts;
    };
    // Comparing lists keeps a folder next to its children: for the keys "/a/c" and "/a-b", the
    // parts "a" and "a-b" put "/a/c" first, while a plain string comparison would put "/a-b" first
    // because '-' sorts before '/'.
    return split(a) < split(b);
}

// Needed on the ways out of a start that install nothing: a mark left behind would make later
// plans skip this root.
void clear_starting(AppState& state, const std::string& key) {
    std::lock_guard lock(state.folder_watchers_mutex);
    if (FolderEntry* e = find_entry(state.folder_watchers, key)) {
        e->starting = false;
        prune(state.folder_watchers, key);
    }
}

// The cached repository's targets, else those of a repository opened for this
// start only, else the folder itself with its ".git" (the open error is dropped).
WatchContext context_for(AppState& state, const std::filesystem::path& root) {
    if (auto cached = state.find_repository(root)) return repository_targets(*cached);
    if (auto opened = git_core::open_repository(root)) return repository_targets(**opened);
    return targets(root, root / ".git", root / ".git");
}

enum class FolderStart { done, abandon_rest };

// Expects an entry the plan has marked as starting. Opening the repository, reading the index and
// starting the watcher run without a lock, so whether the root is still requested and not served
// by the slot is checked before that work and again after it.
FolderStart start_folder_watcher(AppState& state, const std::shared_ptr<shell::EventSink>& sink,
                                 const std::filesystem::path& root) {
    const std::string key = path_key(root);
    {
        std::unique_lock slot_lock(state.repository_watcher_mutex);
        bool served = current_key(state.repository_watcher) == key || wanted_key(state.repository_watcher) == key;
        slot_lock.unlock();
        if (served) {
            clear_starting(state, key);
            return FolderStart::done;
        }
    }
    {
        std::lock_guard lock(state.folder_watchers_mutex);
        FolderEntry* e = find_entry(state.folder_watchers, key);
        // A later plan or take_all_folder_watchers() may have withdrawn the request while this
        // root waited its turn.
        if (!e || !e->requested) {
            if (e) {
                e->starting = false;
                prune(state.folder_watchers, key);
            }
            return FolderStart::done;
        }
    }

    std::shared_ptr<git_core::Repository> repo = state.find_repository(root);
    if (!repo) {
        auto opened = git_core::open_repository(root);
        if (!opened) {
            platform::log::event(kStateTarget, platform::log::Level::warn,
                                 "folder watcher: the repository did not open",
                                 {{"root", root.string()}, {"error", opened.error().message()}});
            clear_starting(state, key);
            return FolderStart::done;
        }
        repo = std::move(*opened);
    }
    WatchContext context = repository_targets(*repo);
    // The context is all the watcher needs, so a repository opened just for this start is not held
    // while it runs.
    repo.reset();

    // Fingerprinted before the watcher starts: an index change that falls in between still differs
    // from this baseline at the next index event. If the read fails, have stays false and the
    // first index event reports everything.
    LightBaseline baseline;
    if (auto fp = git_core::objects::index_file::fingerprint(context.git_dir / "index")) {
        baseline = LightBaseline{true, *fp};
    } else {
        index_unreadable(fp.error());
    }

    auto started = start(std::move(context), baseline, emitter(sink));
    if (!started) {
        clear_starting(state, key);
        if (started.error().kind == platform::FsErrorKind::watch_limit) {
            platform::log::event(kStateTarget, platform::log::Level::warn,
                                 "folder watchers stop: too many watched folders for this system (inotify limit)",
                                 {{"root", root.string()}});
            // The remaining roots would meet the same system limit, so the caller gives them up.
            return FolderStart::abandon_rest;
        }
        platform::log::event(kStateTarget, platform::log::Level::warn, "folder watcher did not start",
                             {{"root", root.string()}, {"error", started.error().text()}});
        return FolderStart::done;
    }

    std::unique_ptr<RunningWatcher> own = std::move(*started);
    // The slot and the registry find a watcher by the key of its root, so it must carry the path
    // the caller asked for.
    own->set_root(root);
    std::unique_ptr<RunningWatcher> replaced;
    {
        // Both locks are held together so that the slot cannot begin to serve this root between
        // the check and the installation.
        std::lock_guard slot_lock(state.repository_watcher_mutex);
        std::lock_guard folder_lock(state.folder_watchers_mutex);
        bool served = current_key(state.repository_watcher) == key || wanted_key(state.repository_watcher) == key;
        FolderEntry* e = find_entry(state.folder_watchers, key);
        if (e) e->starting = false;
        if (e && e->requested && !served) {
            // The entry may have received a watcher from offer_folder_watcher() during the start;
            // the new one takes its place. If the root is no longer wanted, own keeps the new
            // watcher and it is stopped below.
            replaced = std::move(e->watcher);
            e->watcher = std::move(own);
        }
        prune(state.folder_watchers, key);
    }
    // Stopped outside the locks: a stop joins the watcher's thread.
    own.reset();
    replaced.reset();
    return FolderStart::done;
}

}  // namespace

// Returns null when the registry took the watcher, otherwise the same watcher, which the caller
// must then stop. It is taken only if the root is requested, has no watcher yet and is not served
// by the repository slot.
std::unique_ptr<RunningWatcher> offer_folder_watcher(AppState& state, const std::filesystem::path& root,
                                                     std::unique_ptr<RunningWatcher> watcher) {
    const std::string key = path_key(root);
    std::lock_guard slot_lock(state.repository_watcher_mutex);
    std::lock_guard folder_lock(state.folder_watchers_mutex);
    if (current_key(state.repository_watcher) == key || wanted_key(state.repository_watcher) == key) return watcher;
    FolderEntry* e = find_entry(state.folder_watchers, key);
    if (!e || !e->requested || e->watcher) return watcher;
    watcher->set_root(root);
    watcher->become_folder_watcher();
    e->watcher = std::move(watcher);
    return nullptr;
}

bool repository_already_watched(AppState& state, const std::filesystem::path& root) {
    std::lock_guard lock(state.repository_watcher_mutex);
    // A pending wanted root makes this false even when the current root matches, because that
    // pending start is going to replace the current watcher.
    return !state.repository_watcher.wanted_root && current_key(state.repository_watcher) == path_key(root);
}

std::uint64_t register_wanted(AppState& state, const std::filesystem::path& root) {
    std::lock_guard lock(state.repository_watcher_mutex);
    state.repository_watcher.wanted_root = root;
    // The new number outdates earlier starts: if A received 7 and B then receives 8, A's start
    // finds 8 in the slot and leaves it alone. From here on the folder code also counts this root
    // as served.
    return ++state.repository_watcher.generation;
}

void abandon_wanted(AppState& state, std::uint64_t generation) {
    std::lock_guard lock(state.repository_watcher_mutex);
    // Only the latest request may be withdrawn; an older caller must not clear the root of a newer
    // one.
    if (state.repository_watcher.generation == generation) state.repository_watcher.wanted_root.reset();
}

std::unique_ptr<RunningWatcher> take_folder_watcher(AppState& state, const std::filesystem::path& root) {
    std::lock_guard lock(state.folder_watchers_mutex);
    FolderEntry* e = find_entry(state.folder_watchers, path_key(root));
    // The entry itself stays, still requested, so that offer_folder_watcher() can put the watcher
    // back.
    return e ? std::move(e->watcher) : nullptr;
}

RepositoryStart start_repository_watcher(AppState& state, std::shared_ptr<shell::EventSink> sink,
                                         const std::filesystem::path& root, std::uint64_t generation,
                                         std::unique_ptr<RunningWatcher> taken) {
    WatchContext context = context_for(state, root);

    // Holds every row, so that index events can name their paths; without rows the first index
    // event reports the whole index.
    FullBaseline baseline;
    if (auto rows = git_core::objects::index_file::read(context.git_dir / "index")) {
        baseline.rows = std::move(*rows);
    } else {
        index_unreadable(rows.error());
    }
    // Started even when a later call has overtaken this one; the generation decides afterwards.
    auto started = start(std::move(context), std::move(baseline), emitter(std::move(sink)));

    RepositoryStart out;
    std::unique_lock lock(state.repository_watcher_mutex);
    RepositoryWatcherSlot& slot = state.repository_watcher;
    // The generation still matches, so this call owns the slot. Its new watcher goes in, or else
    // the one taken from the folder registry; only when there is neither does the caller get an
    // error. The previous watcher is retired in all three cases.
    if (slot.generation == generation) {
        slot.wanted_root.reset();
        std::unique_ptr<RunningWatcher> previous = take_current(slot);
        if (started) {
            (*started)->set_root(root);
            slot.current = std::move(*started);
            if (taken) out.to_stop.push_back(std::move(taken));
        } else if (taken) {
            platform::log::event(kStateTarget, platform::log::Level::warn,
                                 "the open repository keeps the folder view's watcher: its own did not start",
                                 {{"root", root.string()}, {"error", started.error().text()}});
            taken->set_root(root);
            slot.current = std::move(taken);
        } else {
            out.error = started.error();
        }
        if (previous) out.to_stop.push_back(std::move(previous));
        return out;
    }
    // offer_folder_watcher() locks this mutex again, so it must be free before the call below.
    lock.unlock();
    // Overtaken: a later call or a close owns the slot now.
    if (started) out.to_stop.push_back(std::move(*started));
    if (taken) {
        if (auto back = offer_folder_watcher(state, root, std::move(taken))) out.to_stop.push_back(std::move(back));
    }
    return out;
}

FolderPlan plan_folder_watchers(AppState& state, const std::vector<std::string>& roots) {
    std::vector<std::filesystem::path> taken;
    std::set<std::string> taken_keys;
    for (const auto& r : roots) {
        // The limit counts distinct keys: a root given twice uses one place, and its first
        // spelling is kept.
        if (taken.size() == kMaxFolderWatchers) break;
        if (taken_keys.insert(path_key(r)).second) taken.emplace_back(r);
    }

    FolderPlan plan;
    std::lock_guard slot_lock(state.repository_watcher_mutex);
    auto current = current_key(state.repository_watcher);
    auto wanted = wanted_key(state.repository_watcher);
    std::lock_guard folder_lock(state.folder_watchers_mutex);
    FolderWatchers& folders = state.folder_watchers;

    for (auto& [key, handle] : folders.by_root) {
        auto& e = static_cast<FolderEntry&>(*handle);
        // A root the slot already serves loses its folder watcher. One that is merely wanted keeps
        // it, so that take_folder_watcher() can still hand it over.
        bool keep = taken_keys.contains(key) && key != current;
        if (e.watcher && !keep) plan.to_stop.push_back(std::move(e.watcher));
        e.requested = false;
    }
    for (const auto& root : taken) {
        std::string key = path_key(root);
        FolderEntry& e = entry_for(folders, key, root);
        e.requested = true;
        // A running watcher or a start under way already uses the stored spelling, so the path is
        // replaced only when there is neither.
        if (!e.watcher && !e.starting) e.root = root;
        // The entry stays requested even where nothing is started, so that a watcher leaving the
        // repository slot can be taken over later.
        if (key == current || key == wanted || e.watcher || e.starting) continue;
        // Marked before the locks are released, so that a plan made at the same time does not
        // start this root too.
        e.starting = true;
        plan.to_start.push_back(root);
    }
    for (auto it = folders.by_root.begin(); it != folders.by_root.end();) {
        auto& e = static_cast<FolderEntry&>(*it->second);
        if (!e.requested && !e.starting && !e.watcher) it = folders.by_root.erase(it);
        else ++it;
    }
    return plan;
}

std::vector<std::string> run_folder_plan(AppState& state, std::shared_ptr<shell::EventSink> sink, FolderPlan plan) {
    // Old watchers end before new ones begin, so the two sets do not run side by side.
    for (auto& w : plan.to_stop) w.reset();
    for (std::size_t i = 0; i < plan.to_start.size(); ++i) {
        if (start_folder_watcher(state, sink, plan.to_start[i]) == FolderStart::abandon_rest) {
            // These roots were marked by the plan but will not be tried; unmarking them lets a
            // later plan do so.
            for (std::size_t j = i + 1; j < plan.to_start.size(); ++j)
                clear_starting(state, path_key(plan.to_start[j]));
            break;
        }
    }
    return watched_folder_roots(state);
}

Stopping take_all_folder_watchers(AppState& state) {
    Stopping out;
    std::lock_guard lock(state.folder_watchers_mutex);
    FolderWatchers& folders = state.folder_watchers;
    for (auto it = folders.by_root.begin(); it != folders.by_root.end();) {
        auto& e = static_cast<FolderEntry&>(*it->second);
        e.requested = false;
        if (e.watcher) out.push_back(std::move(e.watcher));
        // An entry with a start under way must remain: that start finds requested false, stops its
        // own watcher and prunes the entry.
        if (!e.starting) it = folders.by_root.erase(it);
        else ++it;
    }
    return out;
}

std::vector<std::string> watched_folder_roots(AppState& state) {
    std::vector<std::string> roots;
    {
        std::lock_guard lock(state.folder_watchers_mutex);
        for (auto& [key, handle] : state.folder_watchers.by_root) {
            auto& e = static_cast<FolderEntry&>(*handle);
            if (e.watcher) roots.push_back(e.root.string());
        }
    }
    // The list holds copies, so the sorting needs no lock.
    std::sort(roots.begin(), roots.end(), path_order);
    return roots;
}

// Takes the locks one after another and moves what it finds into the result, so that the caller
// can let go of it with no lock held. Parts that are not there are simply left empty.
CloseRelease forget_repository_parts(AppState& state, const std::filesystem::path& root) {
    const std::string key = path_key(root);
    CloseRelease release;
    {
        std::lock_guard lock(state.repositories.mutex);
        auto it = state.repositories.entries.find(key);
        if (it != state.repositories.entries.end()) {
            release.repository = std::move(it->second);
            state.repositories.entries.erase(it);
        }
    }
    {
        std::lock_guard lock(state.walks_mutex);
        for (auto it = state.walks.begin(); it != state.walks.end();) {
            if (path_key(it->second.repository) == key) {
                if (it->second.walk) release.walks.push_back(std::move(it->second.walk));
                it = state.walks.erase(it);
            } else {
                ++it;
            }
        }
    }
    state.highlight_cache.forget(key);
    std::unique_ptr<RunningWatcher> retired;
    {
        std::lock_guard lock(state.repository_watcher_mutex);
        RepositoryWatcherSlot& slot = state.repository_watcher;
        if (wanted_key(slot) == key) {
            // Moves the number on so that a start still under way for this root sees itself
            // overtaken and cannot fill the slot after the close. A wanted root with another key
            // is left untouched.
            ++slot.generation;
            slot.wanted_root.reset();
        }
        if (current_key(slot) == key) retired = take_current(slot);
    }
    // Must follow the emptying of the slot: while the root still counted as served, the registry
    // would refuse the watcher. What remains in release.watcher is for the caller to stop.
    if (retired) release.watcher = offer_folder_watcher(state, root, std::move(retired));
    return release;
}

std::optional<std::filesystem::path> current_repository_root(AppState& state) {
    std::lock_guard lock(state.repository_watcher_mutex);
    // The root is copied out under the lock, as the watcher may be gone once it is released.
    if (RunningWatcher* w = current_watcher(state.repository_watcher)) return w->root();
    return std::nullopt;
}

}  // namespace app::watcher
