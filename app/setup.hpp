// What runs once the window exists: the daily log file (and retention of old
// ones), the database of repositories and projects, the maintenance task that evicts idle walks, and
// the syntax warm-up thread. Every step that fails is logged and skipped.
#pragma once

#include "app/state.hpp"
#include "platform/log_subscriber.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace app {

// How many daily log files are kept, today's included.
inline constexpr std::size_t kKeptLogFiles = 7;
inline constexpr std::chrono::seconds kMaintenancePeriod{60};

// The window's setup hook. Never fails. The maintenance task runs on
// state.runtime and refers to `state`, which owns that runtime and so outlives it.
void setup(AppState& state, std::optional<platform::log::LogLayerHandle> log_handle);

// Starts loading the syntax set on a thread of its own, the first time only,
// when the window's setup asked for it (the first repository opened).
void warm_up_syntax_once(AppState& state);

// talvoru-invoke's setup: logging to standard error when TALVORU_LOG is set,
// the database in `data_dir`/index.sqlite (without a folder the slot stays
// empty and the first command that uses the database opens one in memory), and the
// maintenance task. No log file and no warm-up thread.
void setup_headless(AppState& state, std::optional<std::filesystem::path> data_dir);

// Step 2 of the hook alone: opens today's file in `log_dir`, deletes old logs
// beyond the newest seven, attaches the file and records it in `state`.
// Answers whether a file was attached.
bool attach_log_file(AppState& state, platform::log::LogLayerHandle& handle, const std::filesystem::path& log_dir,
                     std::chrono::system_clock::time_point now);

// Opens `file` as the database into state.database; on failure logs and
// leaves the slot empty.
void open_database(AppState& state, const std::filesystem::path& file);

// Starts the periodic maintenance pass (every 60 s, the first at once).
void start_maintenance_task(AppState& state);
// One pass: evicts walks idle for 300 s or more at `now`, logs how many, and
// releases them after the walks lock is free. Answers the count.
std::size_t maintenance_pass(AppState& state, std::chrono::steady_clock::time_point now);

}  // namespace app
