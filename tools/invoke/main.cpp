// talvoru-invoke: runs back-end commands through the real dispatcher without a
// window, for tests, benchmarks and fault reports.
//
//   talvoru-invoke [--data-dir DIR] [--listen SECONDS] [--deadline SECONDS] COMMAND [ARGS_JSON]
//   talvoru-invoke [--data-dir DIR] [--listen SECONDS] [--deadline SECONDS] --stdin
//
// --deadline replaces every command's own deadline (reproducing a time-out
// without waiting 30 s).
//
// Exit 0: answered (a stream ended with "done"); 1: a CommandError; 2: not a
// command, or arguments the dispatcher cannot read; 128 + the signal when
// SIGTERM, SIGINT or SIGHUP ended it, 141 (SIGPIPE's) when its output closed.
#include "app/commands/dispatcher.hpp"
#include "app/headless/headless.hpp"
#include "app/ops.hpp"
#include "app/program_end.hpp"
#include "app/runtime.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "git_core/repository/repository.hpp"
#include "platform/polite_end.hpp"
#include "platform/process.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using app::headless::kExitUsage;

// Set once a line could not be written to standard output: its reader is gone.
std::atomic<bool> output_closed{false};

// Whole lines, flushed one by one (a caller reads an answer before it sends
// the next request); events may come from any thread. A line that cannot be
// written asks for the program's end, as SIGPIPE would have ended it: work
// still running is stopped (a write that has begun ends) and the tool exits.
app::headless::Lines standard_lines() {
    static std::mutex mutex;
    auto write = [](FILE* stream, const std::string& text) {
        std::lock_guard lock(mutex);
        const bool whole = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
        return whole && std::fputc('\n', stream) != EOF && std::fflush(stream) == 0;
    };
    auto closed = [] {
        if (!output_closed.exchange(true)) platform::ask_polite_end(SIGPIPE);
        return false;
    };
    // A line written in pieces keeps the lock from its first piece to its end.
    auto write_pieces = [](const shell::Channel::MessageWriter& write_line) {
        std::lock_guard lock(mutex);
        bool whole = true;
        write_line([&](std::string_view piece) {
            return whole = whole && std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
        });
        return whole && std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    };
    return {[write, closed](const std::string& text) {
                if (output_closed.load()) return false;
                return write(stdout, text) || closed();
            },
            [write](const std::string& text) { (void)write(stderr, text); },
            [write_pieces, closed](const shell::Channel::MessageWriter& write_line) {
                if (output_closed.load()) return false;
                return write_pieces(write_line) || closed();
            }};
}

struct Options {
    std::optional<std::filesystem::path> data_dir;
    std::optional<app::ops::Deadline> listen;
    std::optional<app::ops::Deadline> deadline;
    bool from_stdin = false;
    std::optional<std::string> command;
    std::optional<std::string> args;
};

// Seconds as a duration: nothing for what is not a number, or is negative.
// strtod, not stod: a number beyond a double is infinite, not an error.
std::optional<app::ops::Deadline> seconds(const char* text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0') return std::nullopt;
    return app::ops::deadline_from_seconds(value);
}

std::optional<Options> parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--data-dir" && i + 1 < argc) {
            o.data_dir = argv[++i];
        } else if (arg == "--listen" && i + 1 < argc) {
            o.listen = seconds(argv[++i]);
            if (!o.listen) return std::nullopt;
        } else if (arg == "--deadline" && i + 1 < argc) {
            o.deadline = seconds(argv[++i]);
            if (!o.deadline) return std::nullopt;
        } else if (arg == "--stdin") {
            o.from_stdin = true;
        } else if (arg.starts_with("--")) {
            return std::nullopt;
        } else if (!o.command) {
            o.command = arg;
        } else if (!o.args) {
            o.args = arg;
        } else {
            return std::nullopt;
        }
    }
    if (o.from_stdin == o.command.has_value()) return std::nullopt;
    return o;
}

// Every end takes this one road (the input's end, the one command answered,
// the output closed, a polite signal): no request is taken after the one
// being answered, git is stopped with its process group unless its write has
// begun, a write that has begun is waited for to its end and its answer
// printed, and every thread of ours is joined (app::end_program). Git is
// never left running, nor killed half way by this exit. A signal taken while
// main is already on this road waits in `once` for main's exit rather than
// ending the program a second time beside it.
[[noreturn]] void end_tool(std::once_flag& once, app::AppState& state, app::headless::Host& host, int code) {
    std::call_once(once, [&] {
        host.finish(std::chrono::steady_clock::duration::zero());
        (void)app::end_program(state, app::ops::kEndWait);
        host.finish(app::ops::kEndWait);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    });
    std::abort();  // unreachable: the one call ends in _exit
}

}  // namespace

int main(int argc, char** argv) {
    platform::ignore_sigpipe();  // a closed output fails a write instead of ending us half way
    // Requests arrive on std::cin and answers leave through stdio: unsynced,
    // cin reads in blocks instead of one getc per byte (a 2 MB request line
    // took 200 ms that way).
    std::ios::sync_with_stdio(false);
    app::headless::Lines lines = standard_lines();
    std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        lines.err(
            "usage: talvoru-invoke [--data-dir DIR] [--listen SECONDS] [--deadline SECONDS] COMMAND [ARGS_JSON]\n"
            "       talvoru-invoke [--data-dir DIR] [--listen SECONDS] [--deadline SECONDS] --stdin");
        return kExitUsage;
    }

    // Almost every command opens a repository: libgit2's first initialisation
    // runs beside the rest of start-up instead of inside the command. Not
    // before the usage check: returning from main while it runs would tear
    // libgit2's statics down under it.
    platform::Thread libgit2_start = git_core::warm_up_libgit2();
    auto state = std::make_shared<app::AppState>();
    state->kept_threads->keep(std::move(libgit2_start));
    auto events = std::make_shared<app::headless::PrintingEvents>(lines);
    events->set_listening(options->listen.has_value());
    state->events = events;
    unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    state->runtime = std::make_shared<app::Runtime>(cores, 16);
    state->deadline_override = options->deadline;
    app::setup_headless(*state, options->data_dir);

    app::headless::Host host(app::commands::make_dispatcher(state), lines);
    std::atomic<int> ended_by_signal{0};
    std::once_flag ending;
    // Its thread is never joined: every way out is end_tool's _exit.
    platform::PoliteEnd polite = platform::on_polite_end([&](int signal) {
        ended_by_signal.store(signal);
        end_tool(ending, *state, host, platform::exit_code_of_signal(signal));
    });
    int code = app::headless::kExitOk;
    if (options->from_stdin) {
        code = host.run_lines(std::cin);
    } else {
        auto args = options->args ? nlohmann::json::parse(*options->args, nullptr, false) : nlohmann::json::object();
        if (args.is_discarded()) {
            lines.err("ARGS_JSON is not JSON");
            code = kExitUsage;
        } else {
            code = host.run(*options->command, std::move(args));
        }
    }
    if (options->listen) std::this_thread::sleep_for(*options->listen);
    events->set_listening(false);
    int signal = output_closed.load() ? SIGPIPE : ended_by_signal.load();
    end_tool(ending, *state, host, signal ? platform::exit_code_of_signal(signal) : code);
}
