// Runs git as a child process to its end: one loop feeds its standard input,
// watches both output pipes and its exit together, checks the cancel flag and
// the time limit every 10 ms, and stops the child's whole process group when a
// run is abandoned, waiting until it has ended, so that what is read of the
// repository afterwards is what git left. The plain runs collect the output; the streamed run
// (streaming.hpp) hands standard error over as it arrives. A non-zero exit
// code is an ordinary result; callers judge it (failure()).
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/cli/command.hpp"
#include "git_core/cli/program.hpp"
#include "git_core/errors.hpp"
#include "platform/process.hpp"
#include "platform/threads.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::cli {

using Limit = std::optional<std::chrono::nanoseconds>;
using Args = std::vector<std::string>;

inline constexpr std::chrono::milliseconds kPollInterval{10};
// How long a git asked to stop (SIGTERM) has to remove its lock and
// temporary files before its process group is killed.
inline constexpr std::chrono::seconds kStopGrace{2};

struct GitOutput {
    std::string out;  // standard output, bytes as written
    // Standard error, lossy UTF-8; when a signal ended git, a last line says
    // so, with the locks it may have left (signal_text).
    std::string err;
    std::optional<std::int32_t> status;  // exit code; absent when a signal ended git
    std::optional<int> signal;           // the signal that ended git
    bool success() const { return status && *status == 0; }
};

// "git was ended by signal SIGBUS".
std::string signal_text(int signal);
// `messages` with `line` as their last line; `line` alone when they are blank.
std::string with_last_line(std::string messages, std::string_view line);

// How many times a read runs at most while a signal ends git: a work file
// rewritten in place while git maps it to hash it ends git with SIGBUS, and
// the next run finds the file whole.
inline constexpr int kReadRuns = 3;
// Runs `run`, a git that only reads, again while a signal ended it; the last
// run's answer stands.
Result<GitOutput> read_run(const std::function<Result<GitOutput>()>& run);

// Entry points: each builds the command with git_command in `cwd` and runs it
// under a debug span of its own name (target git_core::cli). A run only
// looks at its cancel flag; a caller whose git writes takes a CancelFlag
// (cancel_flag.hpp).
Result<GitOutput> run_git_env(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                              const ReadCancelFlag& cancel);
Result<GitOutput> run_git_env_within(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                     const EnvPairs& pairs, const ReadCancelFlag& cancel, Limit limit);
Result<GitOutput> run_git_with_input(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                     std::string input, const ReadCancelFlag& cancel);
Result<GitOutput> run_git_cancellable(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                      const ReadCancelFlag& cancel);
Result<GitOutput> run_git_with_input_within(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                            std::string input, const ReadCancelFlag& cancel, Limit limit);
// A run with a budget instead of a limit: when the budget runs out git is
// stopped and what it printed so far is the output, with no exit code.
Result<GitOutput> run_git_env_with_input_for(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                             const EnvPairs& pairs, std::string input, std::chrono::nanoseconds budget,
                                             const ReadCancelFlag& cancel);

// The same runs for a caller whose git may write (its flag a CancelFlag): the
// write is marked begun before git starts, so that a deadline or a cancel
// still stops git but the program's end lets it end; a flag already set runs
// nothing. Transfers (the streamed runs) are not marked: a fetch or push cut
// at the program's end leaves nothing half written.
template <class Run>
auto as_write(const CancelFlag& cancel, Run&& run) -> decltype(run()) {
    if (!cancel.begin_write()) return fail(Cancelled{});
    return run();
}
inline Result<GitOutput> run_git_env(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                     const CancelFlag& cancel) {
    return as_write(cancel, [&] { return run_git_env(git, cwd, args, static_cast<const ReadCancelFlag&>(cancel)); });
}
inline Result<GitOutput> run_git_env_within(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                            const EnvPairs& pairs, const CancelFlag& cancel, Limit limit) {
    return as_write(cancel, [&] {
        return run_git_env_within(git, cwd, args, pairs, static_cast<const ReadCancelFlag&>(cancel), limit);
    });
}
inline Result<GitOutput> run_git_with_input(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                            std::string input, const CancelFlag& cancel) {
    return as_write(cancel, [&] {
        return run_git_with_input(git, cwd, args, std::move(input), static_cast<const ReadCancelFlag&>(cancel));
    });
}
inline Result<GitOutput> run_git_cancellable(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                             const CancelFlag& cancel) {
    return as_write(cancel,
                    [&] { return run_git_cancellable(git, cwd, args, static_cast<const ReadCancelFlag&>(cancel)); });
}
inline Result<GitOutput> run_git_with_input_within(const GitProgram& git, const std::filesystem::path& cwd,
                                                   const Args& args, std::string input, const CancelFlag& cancel,
                                                   Limit limit) {
    return as_write(cancel, [&] {
        return run_git_with_input_within(git, cwd, args, std::move(input), static_cast<const ReadCancelFlag&>(cancel),
                                         limit);
    });
}

// Starts and supervises one child. `input` (zero bytes count) becomes a piped
// standard input; without it git reads the null device.
Result<GitOutput> run_child(GitCommand command, const std::string& command_text, const ReadCancelFlag& cancel,
                            Limit limit, std::optional<std::string> input);

// The git-failed error of a run that ended with a non-zero code: git's error
// text when it holds more than white space, else its output trimmed at the end.
EngineError failure(const GitOutput& output, const Args& args);

// --- the loop every run to the end goes through ---

// Standard error handed over while git runs, on the supervising thread: each
// chunk as it is read, then the end of the pipe (not after a read error).
struct ErrorStream {
    std::function<void(std::string_view)> chunk;
    std::function<void()> ended;
};

struct Supervision {
    std::optional<std::string> input;   // piped standard input; without it the null device
    Limit limit;                        // counted from the start, while git runs
    std::optional<ErrorStream> errors;  // streamed standard error; without it collected
    bool keep_output_at_limit = false;  // the limit stops git and answers what it printed
};

struct ChildEnd {
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error as read; empty when streamed
    platform::ExitStatus status;
    // When a signal ended git: signal_text, then the locks it may have left
    // (left_locks.hpp); empty otherwise.
    std::string ending;
};

// Checks the cancel flag, starts the child, writes the input on a thread of
// its own and watches both output pipes and the child's exit from the
// calling thread, so neither pipe can fill up and a quick git costs no extra
// thread. Cancelling or running out of time before git exits stops its
// process group (stop_child) before the answer; after the exit a grandchild
// may still hold a pipe, and a cancel then stops nothing.
Result<ChildEnd> supervise_child(GitCommand command, const std::string& command_text, const ReadCancelFlag& cancel,
                                 Supervision how);

// --- building blocks (shared with the long-lived runs) ---

using ReadResult = std::expected<std::string, std::error_code>;

// Thread names come from "talvoru-git-{}".
std::string git_thread_name(std::string_view role);

// Stops the child's process group on the calling thread and returns once it
// has ended: SIGTERM, so git removes its lock and temporary files (an index
// lock left behind would refuse every later write), then SIGKILL after
// kStopGrace.
void stop_child(platform::Child child);
// The same stop on "talvoru-git-abort" without waiting (for children nobody
// reads the repository after, such as a released walk), that thread handed
// to `keeper`; when it cannot start, stops it on the calling thread.
void start_abort_thread(platform::Child child, platform::ThreadKeeper& keeper);

EngineError output_read_error(const std::string& command_text, const std::error_code& ec);
EngineError messages_read_error(const std::string& command_text, const std::error_code& ec);
EngineError run_failed(const std::string& command_text, std::string message);

}  // namespace git_core::cli
