// The process's one log subscriber: a fixed filter, an output slot behind a
// reader-writer lock, and a thread-local stack of open spans. Process-wide by
// nature: every library logs through it without being handed anything.
#include "platform/log_subscriber.hpp"

#include "text/log_quote.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace platform::log {

// Holds the current output descriptor. Event writers share the lock and replace() takes it alone,
// so a descriptor is not closed while write() is using it. The lock does not put writers in turn:
// lines from several threads may go out at the same time.
class Slot {
public:
    ~Slot() { close_output(); }

    void write(std::string_view line) {
        std::shared_lock lock(mutex_);
        if (fd_ >= 0) write_all(fd_, line.data(), line.size());
    }

    void replace(int fd, bool owned);

    // Loops because write(2) may take only part of the data, and tries again after EINTR. Any
    // other error drops the rest of the line without a report. It takes no lock and touches no
    // member, so the fatal-signal path can call it with the descriptor it loaded itself.
    static void write_all(int fd, const char* data, std::size_t size) noexcept {
        while (size > 0) {
            ssize_t n = ::write(fd, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

private:
    // Closes only an owned descriptor: standard error is attached as not owned and stays open when
    // another output replaces it. replace() calls this with the lock held exclusively.
    void close_output() {
        if (fd_ >= 0 && owned_) ::close(fd_);
        fd_ = -1;
    }

    std::shared_mutex mutex_;
    int fd_ = -1;
    bool owned_ = false;
};

namespace {

struct Subscriber {
    Filter filter;
    std::shared_ptr<Slot> slot;
};

// Installed once and never freed: events may come from any thread until the
// process ends, including from exit handlers.
std::atomic<Subscriber*> g_subscriber{nullptr};
// Whether an output is attached: events are dropped (and not even formatted)
// until it is.
std::atomic<bool> g_attached{false};
// The attached descriptor, for the fatal-signal path that may take no lock.
std::atomic<int> g_signal_fd{-1};

// The texts of the spans open on this thread, outermost first. An active Span pushes one entry and
// pops it when it ends.
thread_local std::vector<std::string> t_spans;

void append_fields(std::string& out, std::initializer_list<Field> fields, const char* separator) {
    bool first = true;
    for (const auto& f : fields) {
        if (!first) out += separator;
        first = false;
        out += f.key;
        out += '=';
        text::append_log_value(out, f.value);
    }
}

// Days since 1970-01-01 to a civil date; no library call, so the signal path can use it.
void civil_from_days(long long z, int& year, unsigned& month, unsigned& day) noexcept {
    // Moves the origin to 0000-03-01, so that a leap day is the last day of a counted year. Day
    // 20519 gives z 739987, era 5, doe 9502, yoe 26, doy 6 and mp 0, which is 2026-03-07.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the counted year that began the March before, hence the added
    // 1. Day 0 has yoe 369, era 4 and month 1: 369 + 1600 + 1 is 1970.
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// "2026-03-07T12:34:56.123456Z" into `buf` (at least 28 bytes); answers the length.
std::size_t format_timestamp(char* buf) noexcept {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // A clock set before 1970 is shown as 1970-01-01, which keeps the remainders below from being
    // negative.
    long long secs = ts.tv_sec < 0 ? 0 : ts.tv_sec;
    long long days = secs / 86400;
    long long rem = secs % 86400;
    int year;
    unsigned month, day;
    civil_from_days(days, year, month, day);
    unsigned values[] = {static_cast<unsigned>(year),
                         month,
                         day,
                         static_cast<unsigned>(rem / 3600),
                         static_cast<unsigned>(rem % 3600 / 60),
                         static_cast<unsigned>(rem % 60),
                         static_cast<unsigned>(ts.tv_nsec / 1000)};
    const int widths[] = {4, 2, 2, 2, 2, 2, 6};
    const char seps[] = {'-', '-', 'T', ':', ':', '.', 'Z'};
    std::size_t n = 0;
    for (int i = 0; i < 7; ++i) {
        unsigned v = values[i];
        // Digits are filled in from the right, so short values get leading zeros: 7 in two columns
        // becomes 07. With a separator after each of the seven values the result is 27 bytes, and
        // no terminating null is written.
        for (int w = widths[i] - 1; w >= 0; --w) {
            buf[n + w] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        n += widths[i];
        buf[n++] = seps[i];
    }
    return n;
}

// Level right-aligned in five columns, as "ERROR", " WARN", " INFO", "DEBUG", "TRACE".
const char* level_column(Level level) noexcept {
    switch (level) {
        case Level::error: return "ERROR";
        case Level::warn: return " WARN";
        case Level::info: return " INFO";
        case Level::debug: return "DEBUG";
        case Level::trace: return "TRACE";
        case Level::off: break;
    }
    return "  OFF";
}

// Builds the whole line before any lock is taken. With spans a and b open it reads `<time>  INFO
// a:b: target: message key=value`; without spans the `a:b: ` part is left out.
std::string format_line(std::string_view target, Level level, std::string_view message,
                        std::initializer_list<Field> fields) {
    char ts[32];
    // Both arguments are evaluated before the string is constructed, so `ts` is already filled
    // when it is copied.
    std::string line(ts, format_timestamp(ts));
    line += ' ';
    line += level_column(level);
    line += ' ';
    for (const auto& span : t_spans) {
        line += span;
        line += ':';
    }
    if (!t_spans.empty()) line += ' ';
    line += target;
    line += ": ";
    line += message;
    if (fields.size() > 0) {
        line += ' ';
        append_fields(line, fields, " ");
    }
    line += '\n';
    return line;
}

}  // namespace

void Slot::replace(int fd, bool owned) {
    std::unique_lock lock(mutex_);
    // Withdrawn before the old descriptor is closed, so that a signal handler starting in between
    // finds no output instead of a closed one.
    g_signal_fd.store(-1);
    close_output();
    fd_ = fd;
    owned_ = owned;
    g_signal_fd.store(fd);
    // Stored last, once the slot is ready; the release pairs with the acquire load in enabled(). A
    // negative `fd` turns events off again.
    g_attached.store(fd >= 0, std::memory_order_release);
}

bool LogLayerHandle::attach_file(int fd) {
    auto slot = slot_.lock();
    if (!slot) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    slot->replace(fd, true);
    return true;
}

bool LogLayerHandle::attach_stderr() {
    auto slot = slot_.lock();
    if (!slot) return false;
    slot->replace(STDERR_FILENO, false);
    return true;
}

std::expected<LogLayerHandle, std::string> install(Filter filter) {
    auto* sub = new Subscriber{std::move(filter), std::make_shared<Slot>()};
    Subscriber* expected = nullptr;
    // Only the first caller's exchange finds null. A later one frees its own subscriber and leaves
    // the installed one untouched.
    if (!g_subscriber.compare_exchange_strong(expected, sub)) {
        delete sub;
        return std::unexpected(std::string("a log subscriber is already installed in this process"));
    }
    return LogLayerHandle(sub->slot);
}

// The pointer stays valid until the process ends, and the filter is not changed after
// installation, so it is read without a lock.
const Filter* installed_filter() {
    auto* sub = g_subscriber.load(std::memory_order_acquire);
    return sub ? &sub->filter : nullptr;
}

bool enabled(std::string_view target, Level level) {
    if (!g_attached.load(std::memory_order_acquire)) return false;
    auto* sub = g_subscriber.load(std::memory_order_acquire);
    return sub && sub->filter.allows(target, level);
}

void event(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields) {
    if (!enabled(target, level)) return;
    // No null check is needed: enabled() has just seen a subscriber, and the pointer is never
    // reset once set.
    g_subscriber.load(std::memory_order_acquire)->slot->write(format_line(target, level, message, fields));
}

Span::Span(std::string_view target, std::string_view name, std::initializer_list<Field> fields) {
    // Decided once, here. A span that opens while debug is filtered out or no output is attached
    // stays inactive, even if that changes during its life.
    if (!enabled(target, Level::debug)) return;
    std::string text(name);
    if (fields.size() > 0) {
        text += '{';
        append_fields(text, fields, " ");
        text += '}';
    }
    t_spans.push_back(std::move(text));
    active_ = true;
}

// Pops the newest entry, whichever span pushed it, so spans must end on the thread that opened
// them and in reverse order of opening.
Span::~Span() {
    if (active_ && !t_spans.empty()) t_spans.pop_back();
}

void write_panic_event_signal_safe(std::string_view message, std::span<const SignalSafeField> fields) noexcept {
    int fd = g_signal_fd.load();
    if (fd < 0) return;
    auto* sub = g_subscriber.load();
    if (!sub || !sub->filter.allows(kPanicTarget, Level::error)) return;
    // Large enough for a stack of frames with their modules' paths.
    char buf[16384];
    std::size_t n = format_timestamp(buf);
    const std::size_t room = sizeof buf - 1;  // the line break always fits
    auto put = [&](std::string_view s) {
        for (char c : s)
            if (n < room) buf[n++] = c;
    };
    // Spelled out to match what format_line() produces for kPanicTarget at error level; a change
    // to either must be made here too. Open spans are not written.
    put(" ERROR talvoru_lib::panic: ");
    put(message);
    for (const auto& field : fields) {
        put(" ");
        put(field.key);
        put("=");
        n += text::write_log_value(std::span<char>(buf + n, room - n), field.value);
    }
    buf[n++] = '\n';
    Slot::write_all(fd, buf, n);
}

}  // namespace platform::log
