/*
 * Gets the back end working at start: it attaches a daily log file, opens the repository database,
 * starts the periodic eviction of idle walks and, on request, loads the syntax set. setup() takes
 * its folders from the environment, while setup_headless() is handed one and has no log file. The
 * log comes first in both, so that warnings from the later steps can reach it. Results are stored
 * in AppState, and state.runtime must be set before either one runs, or no maintenance is started.
 */
#include "app/setup.hpp"

#include "app/errors.hpp"
#include "app/logging.hpp"
#include "app/runtime.hpp"
#include "platform/paths.hpp"
#include "syntax/highlight/syntax_set.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <system_error>

namespace app {

namespace log = platform::log;

namespace {

constexpr std::string_view kTarget = "talvoru_lib";
constexpr std::size_t kWarmUpStack = 2 * 1024 * 1024;

std::string describe(const CommandError& e) {
    return e.detail ? fmt::format("{}: {} ({})", e.code, e.message, *e.detail)
                    : fmt::format("{}: {}", e.code, e.message);
}

void warn_log_file(std::string_view error, const std::filesystem::path& dir) {
    log::event(kTarget, log::Level::warn, "the log file could not be opened",
               {{"error", error}, {"dir", dir.string()}});
}

// Keeps the newest kKeptLogFiles daily logs; failures here are not worth a word.
void delete_old_logs(const std::filesystem::path& dir) {
    auto names = logging::find_old_logs(dir);
    // Besides ending early, this keeps the unsigned subtraction below from wrapping when there are
    // fewer names than the limit.
    if (names.size() <= kKeptLogFiles) return;
    // Ascending order puts the names to delete first, which needs names that sort by date. With 9
    // names and a limit of 7 the loop removes indexes 0 and 1.
    std::ranges::sort(names);
    for (std::size_t i = 0; i < names.size() - kKeptLogFiles; ++i) {
        std::error_code ec;
        std::filesystem::remove(dir / names[i], ec);
    }
}

void start_warm_up_thread(AppState& state) {
    auto started = platform::spawn_thread({"syntax-warm-up", kWarmUpStack}, [] { syntax::highlight::warm_up(); });
    if (!started) {
        // syntax_warm_up_started stays set after a failed start, so no later call tries again.
        log::event(kTarget, log::Level::warn, "the syntax set loads with the first file instead",
                   {{"error", started.error().message()}});
        return;
    }
    std::lock_guard lock(state.syntax_warm_up_mutex);
    state.syntax_warm_up = std::move(*started);
}

// The shell's folder, or why it cannot be named: without an absolute XDG
// variable and without a home folder there is nowhere sensible to write.
std::expected<std::filesystem::path, std::string> app_folder(const char* xdg_variable,
                                                             std::filesystem::path (*folder)()) {
    const char* v = std::getenv(xdg_variable);
    // An unset, an empty and a relative value are treated alike: only one that starts with a slash
    // can do without a home folder.
    if ((v == nullptr || v[0] != '/') && !platform::home_dir())
        return std::unexpected(fmt::format("neither {} nor HOME is set", xdg_variable));
    return folder();
}

void open_database_in(AppState& state, const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        log::event(kTarget, log::Level::warn, "the app data folder could not be created", {{"error", ec.message()}});
        return;
    }
    open_database(state, folder / "index.sqlite");
}

}  // namespace

bool attach_log_file(AppState& state, log::LogLayerHandle& handle, const std::filesystem::path& log_dir,
                     std::chrono::system_clock::time_point now) {
    std::error_code ec;
    std::filesystem::create_directories(log_dir, ec);
    if (ec) {
        warn_log_file(ec.message(), log_dir);
        return false;
    }
    auto path = log_dir / logging::log_file_name(now);
    // O_APPEND without O_TRUNC lets a second start under the same file name add to what is there,
    // and O_CLOEXEC keeps child programs such as git from inheriting the descriptor.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        warn_log_file(std::generic_category().message(errno), log_dir);
        return false;
    }
    // Runs only once the new file is open, so a failed open costs no old logs.
    delete_old_logs(log_dir);
    if (!handle.attach_file(fd)) {
        warn_log_file("the log subscriber is gone", log_dir);
        return false;
    }
    log::event(kTarget, log::Level::info, "log file attached", {{"path", path.string()}, {"version", state.version}});
    state.set_log_file(path);
    return true;
}

void open_database(AppState& state, const std::filesystem::path& file) {
    // Opened before the lock is taken, so a slow open does not hold up others that wait for
    // database_mutex.
    auto db = repo_index::open_file(file);
    if (!db) {
        log::event(kTarget, log::Level::warn, "the index could not be opened",
                   {{"error", describe(CommandError::from_index(db.error()))}, {"path", file.string()}});
        return;
    }
    std::lock_guard lock(state.database_mutex);
    state.database = std::move(*db);
}

std::size_t maintenance_pass(AppState& state, std::chrono::steady_clock::time_point now) {
    // A walk last used exactly 300 s before now goes, one used 299 s before stays. Entries whose
    // walk a command has taken out are skipped.
    auto evicted = state.evict_idle_walks(now);
    std::size_t count = evicted.size();
    if (count > 0) log::event(kTarget, log::Level::debug, "evicted idle walks", {{"count", count}});
    // Released here, outside the walks lock: ending a walk may stop git children.
    for (auto& walk : evicted) walk.reset();
    return count;
}

void start_maintenance_task(AppState& state) {
    if (!state.runtime) return;
    AppState* st = &state;
    // A pass still running when the next tick comes (catch-up ticks come back
    // to back) makes that tick a no-op instead of a second pass beside it.
    auto running = std::make_shared<std::atomic<bool>>(false);
    state.runtime->every(kMaintenancePeriod, [st, running] {
        // exchange() sets the flag and returns its old value in one step, so two ticks at the same
        // moment cannot both get past.
        if (running->exchange(true)) return;
        st->runtime->spawn_blocking(
            [st, running] {
                maintenance_pass(*st, std::chrono::steady_clock::now());
                // Cleared after the evicted walks are released, so a slow release also holds back
                // the next pass.
                running->store(false);
            },
            {});
    });
}

void setup(AppState& state, std::optional<log::LogLayerHandle> log_handle) {
    if (log_handle) {
        if (auto dir = app_folder("XDG_STATE_HOME", &platform::log_dir); !dir)
            log::event(kTarget, log::Level::warn, "no log folder: the log stays on the console",
                       {{"error", dir.error()}});
        else attach_log_file(state, *log_handle, *dir, std::chrono::system_clock::now());
    }

    if (auto dir = app_folder("XDG_DATA_HOME", &platform::data_dir); !dir)
        log::event(kTarget, log::Level::warn, "no app data folder: the index lives in memory",
                   {{"error", dir.error()}});
    else open_database_in(state, *dir);

    start_maintenance_task(state);
    state.warm_up_syntax_on_open = true;
}

void warm_up_syntax_once(AppState& state) {
    // The order of the two tests matters: a call before setup() has set the first flag returns
    // without the exchange and so does not use up the single start.
    if (!state.warm_up_syntax_on_open || state.syntax_warm_up_started.exchange(true)) return;
    start_warm_up_thread(state);
}

void setup_headless(AppState& state, std::optional<std::filesystem::path> data_dir) {
    logging::install_panic_hook();
    if (std::getenv(logging::kFilterVariable) != nullptr) {
        if (auto handle = logging::init()) handle->attach_stderr();
    }

    // Without a folder the slot stays empty: the first command that reaches
    // the database fills it with an in-memory one (fill_database_slot), so a
    // command that never touches it does not pay for opening one.
    if (data_dir) open_database_in(state, *data_dir);

    start_maintenance_task(state);
}

}  // namespace app
