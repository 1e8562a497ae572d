// Structured log events with a target and a level. One subscriber per process
// (installed by the application's start-up) filters them by target and writes
// them to the attached log file; before a file is attached events are dropped.
// Every library logs through this header; nothing here knows spdlog.
#pragma once

#include <fmt/format.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace platform::log {

enum class Level { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

struct Field {
    std::string_view key;
    std::string value;
    template <class T>
    Field(std::string_view k, const T& v) : key(k), value(fmt::format("{}", v)) {}
};

// Whether an event of this target and level passes the process filter.
bool enabled(std::string_view target, Level level);
// Writes one event (when enabled); fields are written as key=value.
void event(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields = {});

// A debug-level span named after a command or operation; events logged on the
// same thread while it lives carry its name and fields.
class Span {
public:
    Span(std::string_view target, std::string_view name, std::initializer_list<Field> fields = {});
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

private:
    bool active_ = false;
};

}  // namespace platform::log
