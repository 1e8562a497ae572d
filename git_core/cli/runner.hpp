// Runs git as a child process: feeds its standard input, drains both output
// pipes on threads of their own, polls exit, cancel flag and time limit every
// 10 ms, and stops the child's whole process group when a run is abandoned.
// A non-zero exit code is an ordinary result; callers judge it (failure()).
#pragma once

#include "git_core/cli/command.hpp"
#include "git_core/cli/program.hpp"
#include "git_core/errors.hpp"
#include "platform/process.hpp"
#include "platform/threads.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace git_core::cli {

using CancelFlag = std::atomic<bool>;
using Limit = std::optional<std::chrono::nanoseconds>;
using Args = std::vector<std::string>;

inline constexpr std::chrono::milliseconds kPollInterval{10};

struct GitOutput {
    std::string out;                    // standard output, bytes as written
    std::string err;                    // standard error, lossy UTF-8
    std::optional<std::int32_t> status;  // exit code; absent when a signal ended git
    bool success() const { return status && *status == 0; }
};

// Entry points: each builds the command with git_command in `cwd` and runs it
// under a debug span of its own name (target git_core::cli).
Result<GitOutput> run_git_env(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                              const CancelFlag& cancel);
Result<GitOutput> run_git_env_within(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                     const EnvPairs& pairs, const CancelFlag& cancel, Limit limit);
Result<GitOutput> run_git_with_input(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                     std::string input, const CancelFlag& cancel);
Result<GitOutput> run_git_cancellable(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                      const CancelFlag& cancel);
Result<GitOutput> run_git_with_input_within(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                            std::string input, const CancelFlag& cancel, Limit limit);

// Starts and supervises one child. `input` (zero bytes count) becomes a piped
// standard input; without it git reads the null device.
Result<GitOutput> run_child(GitCommand command, const std::string& command_text, const CancelFlag& cancel, Limit limit,
                            std::optional<std::string> input);

// The git-failed error of a run that ended with a non-zero code: git's error
// text when it holds more than white space, else its output trimmed at the end.
EngineError failure(const GitOutput& output, const Args& args);

// --- building blocks (shared with the streamed and long-lived runs) ---

using ReadResult = std::expected<std::string, std::error_code>;

// Thread names come from "talvoru-git-{}".
std::string git_thread_name(std::string_view role);

// Writes `bytes` to the child's input pipe on "talvoru-git-in", then closes
// it. No pipe: the bytes are dropped and no thread starts (an empty Thread).
std::expected<platform::Thread, std::error_code> start_input_thread(platform::Child& child, std::string bytes);
// Reads `pipe` to its end on the named thread.
std::expected<platform::JoinHandle<ReadResult>, std::error_code> start_output_thread(platform::Fd pipe,
                                                                                     const std::string& thread_name);

// A child handed over for stopping; whoever takes it out stops it, once.
struct AbortSlot {
    std::mutex mutex;
    std::optional<platform::Child> child;
};
// Stops the child's process group on "talvoru-git-abort" without waiting;
// when that thread cannot start, stops it on the calling thread.
void start_abort_thread(platform::Child child);
void kill_tree(AbortSlot& slot);

// Output collected while git runs (trial merges read it as it grows).
struct CollectedOutput {
    std::mutex mutex;
    std::string bytes;
    std::string take();
};
// Collector-thread body: 8 KiB reads appended to `buffer` until the end.
void collect_pipe(platform::Fd pipe, const std::shared_ptr<CollectedOutput>& buffer);

EngineError output_read_error(const std::string& command_text, const std::error_code& ec);
EngineError messages_read_error(const std::string& command_text, const std::error_code& ec);
EngineError run_failed(const std::string& command_text, std::string message);

}  // namespace git_core::cli
