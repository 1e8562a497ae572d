// The shell's log lines, under the target the program's log filter names for
// the shell (warn by default): spdlog's default logger is the program's
// bridge into its own log, which takes a logger's name as the target.
#pragma once

#include <spdlog/spdlog.h>

#include <utility>

namespace shell {

inline constexpr const char* kLogTarget = "talvoru_shell";

// A warning of the shell. Rare, so the logger is made for the line: the
// default logger's sinks and level are whatever the program installed last.
template <class... Args>
void warn(spdlog::format_string_t<Args...> format, Args&&... args) {
    const auto& base = spdlog::default_logger();
    spdlog::logger logger(kLogTarget, base->sinks().begin(), base->sinks().end());
    logger.set_level(base->level());
    logger.warn(format, std::forward<Args>(args)...);
}

}  // namespace shell
