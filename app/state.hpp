// The back end's one state record. Start-up makes exactly one; the shell owns
// it for the life of the process. Every field that changes has its own mutex;
// state locks are taken one at a time and held only for the map operation.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/cli/program.hpp"
#include "git_core/repository/repository.hpp"
#include "platform/process.hpp"
#include "platform/threads.hpp"
#include "repo_index/database.hpp"
#include "shell/bridge/bridge.hpp"
#include "syntax/highlight/result_cache.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace app {

// The project's version (CMakeLists.txt, project()), defined for app_core and
// everything that links it.
inline constexpr const char* kVersion = TALVORU_VERSION;

class Runtime;  // the async runtime and blocking pool (app/runtime.hpp)

// A running operation's write-aware cancel flag (git_core::cli::CancelFlag),
// shared by the operation table and the work; the engine reads the flag and
// marks on it when it has begun a write. The read flag's shared handle is
// git_core::cli::ReadCancelHandle.
using CancelHandle = std::shared_ptr<git_core::cli::CancelFlag>;

struct OperationTable {
    std::mutex mutex;
    std::unordered_map<std::string, CancelHandle> entries;
};

// A runner's work while it runs, as the program's end sees it (app/ops).
class RunningWork {
public:
    virtual ~RunningWork() = default;
    // Tells the work the program ends: it stops unless its write has begun,
    // and then answers "op.cancelled"; no effect once it has answered.
    virtual void end() = 0;
    // Whether it has begun a write, and so runs to its end.
    virtual bool writing() const = 0;
    // Answers "op.cancelled" for a work that did not stop when told (a read
    // stuck where no flag reaches), unless it has answered or is writing.
    virtual void give_up() = 0;
};

// Every runner's work from its hand-over to the blocking pool until it has
// returned; `ended` is notified as each one leaves. Once the program's end
// has begun (`ending`), a work handed over later is told to stop at once.
struct RunningWorks {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::shared_ptr<RunningWork>> entries;
    bool ending = false;
};

// Repository roots compare component by component; see path_key().
std::string path_key(const std::filesystem::path& p);

struct RepositoryCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<git_core::Repository>> entries;  // by path_key
};

// A walk's own state; defined with the commit walk.
class WalkState {
public:
    virtual ~WalkState() = default;
};

struct OpenWalk {
    std::filesystem::path repository;
    std::chrono::steady_clock::time_point last_used;
    std::unique_ptr<WalkState> walk;  // empty while a command has taken it out
};

// Watcher records; defined with the watchers.
class WatcherHandle {
public:
    virtual ~WatcherHandle() = default;
};

struct FolderWatchers {
    std::map<std::string, std::unique_ptr<WatcherHandle>> by_root;  // by path_key
};

struct RepositoryWatcherSlot {
    std::unique_ptr<WatcherHandle> current;
    std::optional<std::filesystem::path> wanted_root;
    std::uint64_t generation = 0;
};

class AppState {
public:
    AppState();
    ~AppState();

    // The repository at or above `path`, from the cache or newly opened; a
    // cached handle that a thread written off past its deadline holds is
    // replaced by a new one.
    git_core::Result<std::shared_ptr<git_core::Repository>> repository(const std::filesystem::path& path);
    // The cached handle whose key equals `path`, unless a thread written off
    // past its deadline holds it; never opens anything.
    std::shared_ptr<git_core::Repository> find_repository(const std::filesystem::path& path);
    // Removes the cache entry of `root`; answers whether there was one.
    bool forget_repository(const std::filesystem::path& root);

    std::optional<std::filesystem::path> log_file();
    void set_log_file(std::filesystem::path p);

    // Walks idle for 300 s or more, taken out of the map for the caller to release.
    std::vector<std::unique_ptr<WalkState>> evict_idle_walks(std::chrono::steady_clock::time_point now);
    std::string next_walk_id();

    OperationTable operations;
    RunningWorks running;
    RepositoryCache repositories;
    // Which git every run starts (set_git_executable); handed to the engine.
    git_core::cli::GitProgram git_program;

    std::mutex walks_mutex;
    std::unordered_map<std::string, OpenWalk> walks;
    std::atomic<std::uint64_t> walk_counter{0};

    // The repository and project database (repo_index), not git's index. Held for
    // a whole statement: statements on it run one at a time.
    std::mutex database_mutex;
    std::optional<repo_index::Database> database;

    std::mutex folder_watchers_mutex;
    FolderWatchers folder_watchers;
    std::mutex repository_watcher_mutex;
    RepositoryWatcherSlot repository_watcher;

    // Highlight results by repository root (path_key) and content key; its own mutex.
    syntax::highlight::HighlightCache highlight_cache;
    // The window loads the syntax set on a thread of its own when the first
    // repository opens (nothing is highlighted before), not at start, where it
    // took CPU and memory from the empty window. talvoru-invoke never does.
    bool warm_up_syntax_on_open = false;
    std::atomic<bool> syntax_warm_up_started{false};
    // That thread, joined at the program's end (it fills the highlighter's set).
    std::mutex syntax_warm_up_mutex;
    std::optional<platform::Thread> syntax_warm_up;

    // Threads let go of before they ended (diff workers, stopped walks' git
    // readers, a cut scan's workers), joined at the program's end. Every
    // repository the cache opens keeps its threads here.
    std::shared_ptr<platform::ThreadKeeper> kept_threads = std::make_shared<platform::ThreadKeeper>();

    // The programs open_external started, each in a session of its own, kept
    // to be reaped once they have ended; they may outlive the program.
    std::mutex started_programs_mutex;
    std::vector<platform::Child> started_programs;

    // Set once by whoever hosts the back end (window or talvoru-invoke).
    std::shared_ptr<shell::EventSink> events;
    std::shared_ptr<Runtime> runtime;
    // Replaces the deadline of every runner when set, before any command runs
    // (talvoru-invoke --deadline, tests); the window never sets it.
    std::optional<std::chrono::nanoseconds> deadline_override;
    // What app_info and the log report; the window sets its build's own.
    std::string version = kVersion;

private:
    std::shared_ptr<git_core::Repository> cached_repository(const std::filesystem::path& path);
    bool held_past_deadline(const git_core::Repository& repo) const;

    std::mutex log_file_mutex_;
    std::optional<std::filesystem::path> log_file_;
};

}  // namespace app
