// The process's log subscriber behind platform/log.hpp: the target filter, the
// output slot the application attaches its log file to, and the write path the
// crash handlers use. Only start-up code and tests include this header.
#pragma once

#include "platform/log.hpp"

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::log {

// `target=level`: covers every event whose target begins with `target`. An
// empty target (a bare level) covers every event.
struct Directive {
    std::string target;
    Level level;
    bool operator==(const Directive&) const = default;
};

// At most one directive per target; the longest covering target decides and an
// event no directive covers is not logged.
class Filter {
public:
    // Adds the directive, replacing one with the same target.
    void add(Directive d);
    bool allows(std::string_view target, Level level) const;
    // The most verbose level any directive lets through.
    Level max_level() const;
    const std::vector<Directive>& directives() const { return directives_; }

private:
    std::vector<Directive> directives_;
};

// Parses a whole filter value: pieces split at commas (empty ones skipped),
// each `target=level`, `target` (everything for it) or a bare level. One bad
// piece rejects the whole value; the error names the piece and why.
std::expected<Filter, std::string> parse_filter(std::string_view value);

std::string_view level_name(Level level);

class Slot;

// A weak handle to the subscriber's output slot: it never keeps the subscriber
// alive. Attaching replaces whatever output was there.
class LogLayerHandle {
public:
    explicit LogLayerHandle(std::weak_ptr<Slot> slot) : slot_(std::move(slot)) {}

    // Takes ownership of `fd` (a file opened for appending); a negative `fd`
    // empties the slot. Answers false and closes `fd` when the slot no longer exists.
    bool attach_file(int fd);
    // Writes events to standard error (the command-line tool's output).
    bool attach_stderr();

private:
    std::weak_ptr<Slot> slot_;
};

// Installs the process-wide subscriber with `filter`; fails when one was
// installed before.
std::expected<LogLayerHandle, std::string> install(Filter filter);

// The installed filter, if any (tests and the library bridge read it).
const Filter* installed_filter();

// A field of the fatal-signal event: text the handler already holds.
struct SignalSafeField {
    const char* key;
    std::string_view value;
};

// The panic event for a fatal-signal handler: formats into a stack buffer and
// calls write(2) on the attached output, taking no lock and allocating nothing.
// Values are written as event() writes them; a line longer than the buffer is
// cut. Other panics log through event() like any event.
void write_panic_event_signal_safe(std::string_view message, std::span<const SignalSafeField> fields) noexcept;

inline constexpr std::string_view kPanicTarget = "talvoru_lib::panic";

}  // namespace platform::log
