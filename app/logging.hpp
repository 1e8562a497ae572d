// Start-up of logging: choosing the filter, installing the subscriber, the
// panic hook, and the names of the daily log files.
#pragma once

#include "platform/log_subscriber.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace app::logging {

// Read first; a value that is not a filter is reported and the next is tried.
inline constexpr const char* kFilterVariable = "TALVORU_LOG";
// The conventional variable: the one our logging library (spdlog) reads for its
// own levels, in the same `name=level,...` form, so a developer's habit works.
inline constexpr const char* kConventionalFilterVariable = "SPDLOG_LEVEL";

// The design's directive for the window shell's self-update plugin, which logs
// nothing; the shell's own (shell::kLogTarget, its lines) covers its other
// plugins, whose targets begin with it.
inline constexpr const char* kUpdaterTarget = "talvoru_shell::updater";

// talvoru_lib, git_core, repo_index and the updater at info; the shell at warn.
platform::log::Filter default_filter();

// A variable's raw bytes, or nothing when it is not set.
using ReadVariable = std::function<std::optional<std::string>(const char* name)>;

// The filter from the first variable whose value is valid UTF-8 and parses
// whole, else the defaults; the panic directive is always added. Each rejected
// value is reported as one line (without line break) through `report`.
platform::log::Filter choose_filter(const ReadVariable& read, const std::function<void(const std::string&)>& report);
// choose_filter over the process environment, reporting on standard error.
platform::log::Filter env_filter();

// Installs the subscriber with env_filter() and the bridge for spdlog's own
// loggers; nothing (after a message on standard error) when one was installed.
std::optional<platform::log::LogLayerHandle> init();

struct PanicInfo {
    std::string message;   // the panic's text, else "panic"
    std::string location;  // "{file}:{line}", else "unknown"
};

// The body of every panic: logs the panic event (target talvoru_lib::panic)
// when a log file takes it, then hands over to `previous`.
void panic_hook(const PanicInfo& info, const std::function<void(const PanicInfo&)>& previous);

// Routes uncaught exceptions (std::terminate) and fatal signals (SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE, SIGILL) through the panic hook, then lets the
// previous handler print and end the process. A signal's event names where it
// struck: the interrupted frame (`location`), the faulting address and the
// stack (`frames`). Idempotent.
void install_panic_hook();

// Ends the process as a panic: logged with its location, printed on standard
// error, then abort().
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// "talvoru-YYYY-MM-DD.log" for the UTC date of `now` (before 1970 counts as 1970-01-01).
std::string log_file_name(std::chrono::system_clock::time_point now);
// Whether a directory entry's name is one of our daily log files.
bool is_old_log_name(std::string_view name);
// The names in `dir` that are daily log files, in listing order; unreadable
// entries are skipped, and a folder that cannot be listed gives none.
std::vector<std::string> find_old_logs(const std::filesystem::path& dir);

}  // namespace app::logging
