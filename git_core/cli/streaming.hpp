// Runs whose standard error is handed over line by line while git runs
// (fetch, pull, push), and the pieces of a long-lived git child whose output
// is consumed line by line through a bounded queue (the revision-list walk).
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/cli/sync_line.hpp"

#include "platform/thread_queue.hpp"

#include <expected>
#include <memory>
#include <vector>

namespace git_core::cli {

struct StreamedGitOutput {
    std::string out;  // all of git's standard output
    std::string err;  // the retained lines joined with "\n"
    std::optional<std::int32_t> status;
    std::vector<std::string> lines;  // the retained lines, at most 200
};

// The environment pairs are child_env(prompts); no input, no time limit (the
// command's deadline arrives through the cancel flag). Each line of standard
// error reaches sync_line on this thread within one poll.
Result<StreamedGitOutput> run_git_streaming(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                            Prompts prompts, ProgressReceiver progress, const ReadCancelFlag& cancel);

// Turns git's standard error into lines: cut at "\r" and "\n", empty lines
// skipped, at most 4096 bytes kept of a line.
class LineSplitter {
public:
    static constexpr std::size_t kMaxLine = 4096;
    // Feeds bytes; each complete line goes to `emit`.
    template <class Emit>
    void feed(std::string_view bytes, Emit&& emit) {
        for (char c : bytes) {
            if (c == '\r' || c == '\n') {
                if (!pending_.empty()) emit(take());
                continue;
            }
            if (pending_.size() < kMaxLine) pending_ += c;
        }
    }
    // The unfinished last line, when it holds any byte.
    std::optional<std::string> finish() {
        if (pending_.empty()) return std::nullopt;
        return take();
    }

private:
    std::string take();
    std::string pending_;
};

// --- the long-lived child ---

// A line of git's output, or the text of a read error in its place.
using LineMessage = std::expected<std::string, std::string>;

// Waits for room; fails once the receiving end is gone.
using LineSender = platform::Sender<LineMessage>;
// The next message; nothing once the sender is gone and the queue is empty.
using LineReceiver = platform::Receiver<LineMessage>;

inline constexpr std::size_t kLineQueueCapacity = 256;
std::pair<LineSender, LineReceiver> line_queue(std::size_t capacity = kLineQueueCapacity);

inline constexpr std::size_t kErrorTextLimit = 65536;

// Writer thread: all bytes to git's input, then closes it.
std::expected<platform::Thread, std::error_code> start_writer_thread(const platform::ThreadSpec& spec,
                                                                     platform::Fd pipe, std::string bytes);
// Error thread: reads git's standard error to its end (so git never dies of
// a closed pipe) and keeps the first 64 KiB as text.
std::expected<platform::JoinHandle<ReadResult>, std::error_code> start_stderr_thread(const platform::ThreadSpec& spec,
                                                                                     platform::Fd pipe);
// Reader thread: git's output cut into lines at "\n" (one "\r" before it
// removed); invalid UTF-8 or a read error becomes an error message.
std::expected<platform::Thread, std::error_code> start_reader_thread(const platform::ThreadSpec& spec,
                                                                     platform::Fd pipe, LineSender sender);

EngineError could_not_start_git(const std::string& command_text, const std::error_code& ec);
EngineError missing_pipe(const std::string& command_text, std::string_view which);  // "input", "output", "error"
EngineError long_lived_thread_error(const std::string& command_text, std::string_view which,
                                    const std::error_code& ec);  // "writer", "stderr", "reader"

struct LongLivedThreadNames {
    std::string writer;
    std::string error;
    std::string reader;
};

// A git child kept alive across a walk's requests: it gets `input` once, and its
// output is read line by line. Dropping it stops the child's process group
// on a thread that `keeper` gets, with its own threads, which end with git.
class LongLivedGit {
public:
    static Result<std::unique_ptr<LongLivedGit>> start(GitCommand command, std::string command_text, std::string input,
                                                       const LongLivedThreadNames& names,
                                                       std::shared_ptr<platform::ThreadKeeper> keeper);
    ~LongLivedGit();

    // The next line; nothing at the end of git's output.
    std::optional<LineMessage> next() { return receiver_.recv(); }
    // The next line, waiting at most until `deadline`.
    std::expected<LineMessage, platform::RecvEnd> next_until(std::chrono::steady_clock::time_point deadline) {
        return receiver_.recv_until(deadline);
    }

    struct Ended {
        std::expected<platform::ExitStatus, std::error_code> status;
        ReadResult messages;  // git's error text (the first 64 KiB)
    };
    // After the end of the output: waits for git and its threads; the child
    // is not stopped afterwards, whatever the wait answered.
    Ended wait_end();
    // wait_end() judged: a non-zero exit (or a signal) becomes the git-failed
    // error with git's error text, so a truncated answer never looks complete.
    Result<void> finish();
    const std::string& command_text() const { return command_text_; }

private:
    LongLivedGit(platform::Child child, LineReceiver receiver, std::string command_text,
                 std::shared_ptr<platform::ThreadKeeper> keeper)
        : child_(std::move(child)),
          receiver_(std::move(receiver)),
          command_text_(std::move(command_text)),
          keeper_(std::move(keeper)) {}

    platform::Child child_;
    LineReceiver receiver_;
    std::string command_text_;
    std::shared_ptr<platform::ThreadKeeper> keeper_;
    platform::Thread writer_;
    platform::JoinHandle<ReadResult> error_;
    platform::Thread reader_;
};

}  // namespace git_core::cli
