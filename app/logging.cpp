#include "app/logging.hpp"

#include "shell/bridge/log.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>

namespace app::logging {

namespace log = platform::log;

namespace {

// Forwards records of spdlog's default logger (libraries that log through
// spdlog directly) into our subscriber, under the logger's name as target.
class BridgeSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string_view target(msg.logger_name.data(), msg.logger_name.size());
        if (target.empty()) target = "talvoru_lib";
        auto level = to_level(msg.level);
        if (level == log::Level::off || !log::enabled(target, level)) return;
        log::event(target, level, std::string_view(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

private:
    static log::Level to_level(spdlog::level::level_enum l) {
        switch (l) {
            case spdlog::level::trace: return log::Level::trace;
            case spdlog::level::debug: return log::Level::debug;
            case spdlog::level::info: return log::Level::info;
            case spdlog::level::warn: return log::Level::warn;
            case spdlog::level::err:
            case spdlog::level::critical: return log::Level::error;
            default: return log::Level::off;
        }
    }
};

spdlog::level::level_enum spdlog_cap(log::Level max) {
    switch (max) {
        case log::Level::off: return spdlog::level::off;
        case log::Level::error: return spdlog::level::err;
        case log::Level::warn: return spdlog::level::warn;
        case log::Level::info: return spdlog::level::info;
        case log::Level::debug: return spdlog::level::debug;
        case log::Level::trace: return spdlog::level::trace;
    }
    return spdlog::level::off;
}

std::expected<void, std::string> install_bridge(log::Level cap) {
    try {
        auto logger = std::make_shared<spdlog::logger>("", std::make_shared<BridgeSink>());
        logger->set_level(spdlog_cap(cap));
        spdlog::set_default_logger(std::move(logger));
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// ---- panics ---------------------------------------------------------------

// Set once a panic of this thread has been logged, so the abort() that ends it
// is not logged a second time by the SIGABRT handler.
thread_local bool t_panic_logged = false;

std::terminate_handler g_previous_terminate = nullptr;

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous_actions[std::size(kFatalSignals)];

const char* signal_message(int sig) {
    switch (sig) {
        case SIGSEGV: return "fatal signal SIGSEGV";
        case SIGABRT: return "fatal signal SIGABRT";
        case SIGBUS: return "fatal signal SIGBUS";
        case SIGFPE: return "fatal signal SIGFPE";
        case SIGILL: return "fatal signal SIGILL";
    }
    return "fatal signal";
}

void write_stderr(const char* s) noexcept {
    std::size_t n = strlen(s);
    while (n > 0) {
        ssize_t w = ::write(STDERR_FILENO, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

// ---- where a fatal signal happened -----------------------------------------

constexpr int kMaxFrames = 64;

// backtrace_symbols_fd names frames only onto a descriptor: this pipe brings
// the names back into the handler's buffer, so the event stays one line.
// Both ends never block; made once, at installation.
int g_frame_names[2] = {-1, -1};
// One handler at a time uses the pipe; another thread's crash meanwhile is
// logged without frames.
std::atomic<bool> g_naming_frames{false};

// The instruction the signal interrupted, from the handler's context.
void* interrupted_instruction(void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

// The stack from the interrupted frame on, each frame as glibc names it,
// "module(symbol+offset)[address]" (module+offset alone where no exported
// symbol covers it), joined by " | ".
struct FrameNames {
    char text[8192];
    std::size_t size = 0;
    std::size_t first = 0;  // the interrupted frame's length

    void append(char c) {
        if (size < sizeof text) text[size++] = c;
    }
    std::string_view all() const { return {text, size}; }
    std::string_view interrupted() const { return {text, first}; }
};

// Async-signal-safe: backtrace() was called once at installation (its first
// call loads the unwinder), and backtrace_symbols_fd allocates nothing.
void name_frames(void* context, FrameNames& out) {
    if (g_frame_names[1] < 0 || g_naming_frames.exchange(true)) return;
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    // The handler's own frames go; the interrupted one leads. An unwinder
    // that lost it gets it put in place of the handler's frame.
    void* at = interrupted_instruction(context);
    int from = 0;
    while (from < count && frames[from] != at) ++from;
    if (from == count) {
        from = 0;
        if (count > 0 && at) frames[0] = at;
    }
    char chunk[1024];
    while (::read(g_frame_names[0], chunk, sizeof chunk) > 0) {
    }
    backtrace_symbols_fd(frames + from, count - from, g_frame_names[1]);
    bool line_ended = false;
    for (ssize_t got; (got = ::read(g_frame_names[0], chunk, sizeof chunk)) > 0;) {
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                if (out.first == 0) out.first = out.size;
                line_ended = true;
                continue;
            }
            if (line_ended)
                for (char c : std::string_view(" | ")) out.append(c);
            line_ended = false;
            out.append(chunk[i]);
        }
    }
    if (out.first == 0) out.first = out.size;
    g_naming_frames.store(false);
}

// "0x" and the lowercase hexadecimal digits of `address`, into `out`
// (std::to_chars neither allocates nor reads the locale).
std::string_view hex_address(const void* address, char (&out)[2 + 2 * sizeof(void*)]) {
    out[0] = '0';
    out[1] = 'x';
    auto written = std::to_chars(out + 2, std::end(out), reinterpret_cast<std::uintptr_t>(address), 16);
    return {out, static_cast<std::size_t>(written.ptr - out)};
}

// Async-signal-safe: no allocation, no lock; the log descriptor was opened
// before. The event names where it happened: the interrupted frame as
// `location`, the address the fault was about when the kernel raised the
// signal for one (not for a signal a process sent), and the whole stack.
void on_fatal_signal(int sig, siginfo_t* info, void* context) {
    if (!t_panic_logged) {
        t_panic_logged = true;
        const char* message = signal_message(sig);
        FrameNames names;
        name_frames(context, names);
        log::SignalSafeField fields[3];
        std::size_t count = 0;
        fields[count++] = {"location", names.first > 0 ? names.interrupted() : std::string_view("unknown")};
        char address[2 + 2 * sizeof(void*)];
        if (info && info->si_code > 0) fields[count++] = {"address", hex_address(info->si_addr, address)};
        if (names.size > 0) fields[count++] = {"frames", names.all()};
        log::write_panic_event_signal_safe(message, std::span(fields, count));
        write_stderr("talvoru: ");
        write_stderr(message);
        write_stderr("\n");
    }
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
        if (kFatalSignals[i] == sig) sigaction(sig, &g_previous_actions[i], nullptr);
    raise(sig);
}

// Readies what the fatal-signal handler may not do itself.
void prepare_frame_names() {
    if (::pipe2(g_frame_names, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_frame_names[0] = g_frame_names[1] = -1;
        return;
    }
    void* first[1];
    backtrace(first, 1);
}

std::string current_exception_text() {
    auto e = std::current_exception();
    if (!e) return "panic";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s ? s : "panic";
    } catch (...) {
        return "panic";
    }
}

[[noreturn]] void on_terminate() {
    PanicInfo info{current_exception_text(), "unknown"};
    panic_hook(info, [](const PanicInfo&) {
        if (g_previous_terminate) g_previous_terminate();
    });
    std::abort();
}

std::string thread_name() {
    char name[32] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
    return name;
}

// Alternate stack for the installing thread, so a stack overflow there still
// reaches the SIGSEGV handler.
void install_alternate_stack() {
    static std::vector<char> stack(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
    stack_t ss{};
    ss.ss_sp = stack.data();
    ss.ss_size = stack.size();
    sigaltstack(&ss, nullptr);
}

}  // namespace

log::Filter default_filter() {
    log::Filter f;
    f.add({"talvoru_lib", log::Level::info});
    f.add({"git_core", log::Level::info});
    f.add({"repo_index", log::Level::info});
    f.add({kUpdaterTarget, log::Level::info});
    f.add({shell::kLogTarget, log::Level::warn});
    return f;
}

log::Filter choose_filter(const ReadVariable& read, const std::function<void(const std::string&)>& report) {
    std::optional<log::Filter> chosen;
    for (const char* name : {kFilterVariable, kConventionalFilterVariable}) {
        auto value = read(name);
        if (!value || !text::is_valid_utf8(*value)) continue;
        auto parsed = log::parse_filter(*value);
        if (!parsed) {
            report(fmt::format("talvoru: {}={} is not a filter ({}); ignored", name, *value, parsed.error()));
            continue;
        }
        chosen = std::move(*parsed);
        break;
    }
    log::Filter filter = chosen ? std::move(*chosen) : default_filter();
    filter.add({std::string(log::kPanicTarget), log::Level::error});
    return filter;
}

log::Filter env_filter() {
    return choose_filter(
        [](const char* name) -> std::optional<std::string> {
            const char* v = std::getenv(name);
            return v ? std::optional<std::string>(v) : std::nullopt;
        },
        [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
}

std::optional<log::LogLayerHandle> init() {
    auto filter = env_filter();
    auto cap = filter.max_level();
    auto handle = log::install(std::move(filter));
    if (!handle) {
        std::fprintf(stderr, "talvoru: the log subscriber was not installed (%s)\n", handle.error().c_str());
        return std::nullopt;
    }
    if (auto bridged = install_bridge(cap); !bridged) {
        std::fprintf(stderr, "talvoru: the log subscriber was not installed (%s)\n", bridged.error().c_str());
        return std::nullopt;
    }
    return std::move(*handle);
}

void panic_hook(const PanicInfo& info, const std::function<void(const PanicInfo&)>& previous) {
    t_panic_logged = true;
    log::event(log::kPanicTarget, log::Level::error, info.message, {{"location", info.location}});
    if (previous) previous(info);
}

void install_panic_hook() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_previous_terminate = std::set_terminate(&on_terminate);
        install_alternate_stack();
        prepare_frame_names();
        for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
            struct sigaction action {};
            action.sa_sigaction = &on_fatal_signal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
            sigaction(kFatalSignals[i], &action, &g_previous_actions[i]);
        }
    });
}

void panic(std::string_view message, std::source_location where) {
    PanicInfo info{message.empty() ? std::string("panic") : std::string(message),
                   fmt::format("{}:{}", where.file_name(), where.line())};
    panic_hook(info, [](const PanicInfo& i) {
        std::fprintf(stderr, "thread '%s' panicked at %s:\n%s\n", thread_name().c_str(), i.location.c_str(),
                     i.message.c_str());
    });
    std::abort();
}

// ---- daily log files --------------------------------------------------------

std::string log_file_name(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    auto days = floor<std::chrono::days>(now);
    if (days.time_since_epoch().count() < 0) days = sys_days{};
    year_month_day ymd{days};
    return fmt::format("talvoru-{:04}-{:02}-{:02}.log", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

bool is_old_log_name(std::string_view name) {
    if (name.size() != 22 || !name.starts_with("talvoru-") || !name.ends_with(".log")) return false;
    auto digit = [&](std::size_t pos1) { return name[pos1 - 1] >= '0' && name[pos1 - 1] <= '9'; };
    for (std::size_t p : {9, 10, 11, 12, 14, 15, 17, 18})
        if (!digit(p)) return false;
    return name[12] == '-' && name[15] == '-';
}

std::vector<std::string> find_old_logs(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (text::is_valid_utf8(name) && is_old_log_name(name)) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace app::logging
