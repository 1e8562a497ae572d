/*
 * Runs git in two ways that deliver text before it exits. run_git_streaming goes through
 * supervise_child and passes each line of standard error to sync_line, then builds its result from
 * the lines the context retained. LongLivedGit::start instead gives git three threads: one writes
 * the input, one collects the error text, and one cuts standard output into lines for a bounded
 * queue. A caller ends such a git with finish, which waits and judges the exit, or by destroying
 * the object, which stops a running git and leaves the threads to the ThreadKeeper without
 * waiting.
 */
#include "git_core/cli/streaming.hpp"

#include "git_core/text.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

namespace git_core::cli {

namespace {
constexpr std::string_view kTarget = "git_core::cli";
}  // namespace

std::string LineSplitter::take() {
    // Decoding waits until the pending bytes are taken, so a UTF-8 character whose bytes came in
    // two chunks is not spoiled by the border between them.
    std::string line = lossy_utf8(pending_);
    pending_.clear();
    return line;
}

Result<StreamedGitOutput> run_git_streaming(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                            Prompts prompts, ProgressReceiver progress, const ReadCancelFlag& cancel) {
    EnvPairs pairs = child_env(prompts);
    platform::log::Span span(kTarget, "run_git_streaming", {{"cwd", path_field(cwd)}, {"args", args_field(args)}});
    GitCommand command = git_command(git, cwd, args);
    command.set_envs(pairs);
    std::string text = display_args(args);

    // Each line of standard error reaches sync_line as soon as it is read.
    LineContext context{std::move(progress), {}};
    // The callbacks below hold the context, the splitter and pass_line by reference. That works
    // because supervise_child calls them on this thread and only before it returns, so no lock is
    // needed either.
    LineSplitter splitter;
    auto pass_line = [&](std::string line) { sync_line(context, line); };
    ErrorStream errors{
        .chunk = [&](std::string_view bytes) { splitter.feed(bytes, pass_line); },
        .ended =
            [&] {
                // A last line without a newline would otherwise stay in the splitter and be lost.
                if (auto last = splitter.finish()) pass_line(std::move(*last));
            },
    };
    // Neither input nor a limit is given: git reads the null device, and only the cancel flag can
    // cut the run short.
    auto end = supervise_child(std::move(command), text, cancel,
                               {std::nullopt, std::nullopt, std::move(errors), false});
    if (!end) return fail(std::move(end.error()));

    StreamedGitOutput result;
    result.out = std::move(end->out);
    result.lines.assign(context.retained.begin(), context.retained.end());
    // Newlines go between the lines only, so "a" and "b" become "a\nb". The signal text added
    // afterwards goes into `err` and not into `lines`.
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        if (i) result.err += '\n';
        result.err += result.lines[i];
    }
    if (!end->ending.empty()) result.err = with_last_line(std::move(result.err), end->ending);
    if (end->status.code) result.status = *end->status.code;
    return result;
}

// The bound holds git back: when the consumer is slow, the reader thread waits in send, the output
// pipe fills up, and git waits in its turn.
std::pair<LineSender, LineReceiver> line_queue(std::size_t capacity) {
    return platform::bounded_queue<LineMessage>(capacity);
}

// --- long-lived child threads ---

std::expected<platform::Thread, std::error_code> start_writer_thread(const platform::ThreadSpec& spec,
                                                                     platform::Fd pipe, std::string bytes) {
    auto fd = std::make_shared<platform::Fd>(std::move(pipe));
    auto data = std::make_shared<std::string>(std::move(bytes));
    return platform::spawn_thread(spec, [fd, data] {
        // Writing to a pipe that git has closed raises SIGPIPE, which by default ends the whole
        // process; while it is blocked, the write fails with an error instead.
        platform::block_sigpipe_on_this_thread();
        (void)platform::write_all(*fd, *data);
        // Tells git that its input is complete; a git that reads to the end would otherwise keep
        // waiting.
        fd->close();
        std::string().swap(*data);
    });
}

std::expected<platform::JoinHandle<ReadResult>, std::error_code> start_stderr_thread(const platform::ThreadSpec& spec,
                                                                                     platform::Fd pipe) {
    auto fd = std::make_shared<platform::Fd>(std::move(pipe));
    return platform::spawn_with_result(spec, [fd]() -> ReadResult {
        std::string kept;
        char buf[8192];
        for (;;) {
            auto n = platform::read_some(*fd, buf, sizeof buf);
            if (!n) return std::unexpected(n.error());
            if (*n == 0) break;
            // Once the limit is reached, reading goes on and the rest is dropped, because git
            // would block on a full error pipe if nobody emptied it. With 1000 bytes of room left,
            // a chunk of 8192 adds 1000.
            if (kept.size() < kErrorTextLimit) kept.append(buf, std::min(*n, kErrorTextLimit - kept.size()));
        }
        fd->close();
        // The limit can cut a character in half, so the kept bytes may not be valid UTF-8 even
        // when git's text was.
        return lossy_utf8(kept);
    });
}

std::expected<platform::Thread, std::error_code> start_reader_thread(const platform::ThreadSpec& spec,
                                                                     platform::Fd pipe, LineSender sender) {
    auto fd = std::make_shared<platform::Fd>(std::move(pipe));
    auto tx = std::make_shared<LineSender>(std::move(sender));
    return platform::spawn_thread(spec, [fd, tx]() mutable {
        std::string pending;
        char buf[8192];
        auto send_line = [&](std::string& line, bool ended_by_newline) {
            // Only a carriage return right before a newline is dropped: "a\r\nb\r" gives "a" and
            // then "b\r", since the last line ended without a newline.
            if (ended_by_newline && !line.empty() && line.back() == '\r') line.pop_back();
            // A line that isn't valid UTF-8 takes its place in the queue as an error, and the
            // lines after it are still sent.
            LineMessage m = is_valid_utf8(line) ? LineMessage(std::move(line))
                                                : LineMessage(std::unexpect, "stream did not contain valid UTF-8");
            // Needed in both cases: a moved-from string has no promised content, and a rejected
            // line is still in there whole.
            line.clear();
            return tx->send(std::move(m)).has_value();
        };
        for (;;) {
            auto n = platform::read_some(*fd, buf, sizeof buf);
            if (!n) {
                if (!tx->send(LineMessage(std::unexpect, platform::os_error_text(n.error())))) break;
                continue;
            }
            if (*n == 0) {
                // Output that doesn't end in a newline still gives its last line.
                if (!pending.empty()) send_line(pending, false);
                break;
            }
            bool receiver_gone = false;
            for (std::size_t i = 0; i < *n && !receiver_gone; ++i) {
                if (buf[i] == '\n') receiver_gone = !send_line(pending, true);
                else pending += buf[i];
            }
            if (receiver_gone) break;
        }
        // With the read end closed, a git that is still printing gets a write error instead of
        // blocking on a pipe that nobody reads.
        fd->close();
        tx.reset();  // the consumer sees the end of the queue
    });
}

EngineError could_not_start_git(const std::string& command_text, const std::error_code& ec) {
    return run_failed(command_text, fmt::format("could not start git: {}", platform::os_error_text(ec)));
}

EngineError missing_pipe(const std::string& command_text, std::string_view which) {
    return run_failed(command_text, fmt::format("git gave no {} pipe", which));
}

EngineError long_lived_thread_error(const std::string& command_text, std::string_view which,
                                    const std::error_code& ec) {
    return run_failed(command_text,
                      fmt::format("could not start the {} thread: {}", which, platform::os_error_text(ec)));
}

Result<std::unique_ptr<LongLivedGit>> LongLivedGit::start(GitCommand command, std::string command_text,
                                                          std::string input, const LongLivedThreadNames& names,
                                                          std::shared_ptr<platform::ThreadKeeper> keeper) {
    prepare_command(command);
    auto request = spawn_request(command);
    if (!request) return fail(could_not_start_git(command_text, request.error()));
    request->in = request->out = request->err = platform::Stdio::pipe;
    auto spawned = platform::spawn(*request);
    if (!spawned) return fail(could_not_start_git(command_text, spawned.error()));
    platform::Child child = std::move(*spawned);
    platform::Fd in = child.take_stdin(), out = child.take_stdout(), err = child.take_stderr();
    // A default-made std::expected holds a value, so both count as present before their threads
    // start, and abandon then hands over empty handles. After a failed start they hold an error,
    // and abandon skips them.
    std::expected<platform::Thread, std::error_code> writer;
    std::expected<platform::JoinHandle<ReadResult>, std::error_code> error;
    // The threads started so far end with git: the keeper takes them.
    auto abandon = [&](EngineError e) -> Result<std::unique_ptr<LongLivedGit>> {
        // git is told to stop first, since its end is what lets the threads handed over below
        // finish.
        start_abort_thread(std::move(child), *keeper);
        if (writer) keeper->keep(std::move(*writer));
        if (error) keeper->keep(std::move(*error).into_thread());
        return fail(std::move(e));
    };
    if (!in) return abandon(missing_pipe(command_text, "input"));
    if (!out) return abandon(missing_pipe(command_text, "output"));
    if (!err) return abandon(missing_pipe(command_text, "error"));

    writer = start_writer_thread({names.writer}, std::move(in), std::move(input));
    if (!writer) return abandon(long_lived_thread_error(command_text, "writer", writer.error()));
    error = start_stderr_thread({names.error}, std::move(err));
    if (!error) return abandon(long_lived_thread_error(command_text, "stderr", error.error()));
    auto [tx, rx] = line_queue();
    auto reader = start_reader_thread({names.reader}, std::move(out), std::move(tx));
    if (!reader) return abandon(long_lived_thread_error(command_text, "reader", reader.error()));

    // Moves child and keeper away, so abandon must not be used from here on. The object is built
    // only when all three threads run.
    std::unique_ptr<LongLivedGit> git(
        new LongLivedGit(std::move(child), std::move(rx), std::move(command_text), std::move(keeper)));
    git->writer_ = std::move(*writer);
    git->error_ = std::move(*error);
    git->reader_ = std::move(*reader);
    return git;
}

LongLivedGit::Ended LongLivedGit::wait_end() {
    platform::Child child = std::move(child_);
    // Waits for git to exit before the queue is closed. git must be able to write out the rest of
    // its output for that, so the consumer reads the queue to its end first.
    Ended end{child.wait(), std::string()};
    // Comes before the joins: a reader still waiting to send wakes up only when the receiver
    // closes.
    receiver_.close();
    if (writer_.joinable()) writer_.join();
    if (reader_.joinable()) reader_.join();
    // If the thread hands back no result, the messages count as empty text.
    if (error_.joinable()) end.messages = error_.join().value_or(std::string());
    return end;
}

Result<void> LongLivedGit::finish() {
    Ended end = wait_end();
    auto& status = end.status;
    ReadResult& text = end.messages;
    if (!status)
        return fail(run_failed(command_text_,
                               fmt::format("could not wait for git: {}", platform::os_error_text(status.error()))));
    // Success is settled before the messages are looked at, so a failed read of standard error
    // doesn't turn a good run into an error.
    if (status->success()) return {};
    std::string message = text
                              ? *text
                              : fmt::format("could not read git's messages: {}", platform::os_error_text(text.error()));
    // There is no exit code after a signal, so this last line is what tells the caller how git
    // ended.
    if (status->signal) message = with_last_line(std::move(message), signal_text(*status->signal));
    return fail(GitFailed{status->code, command_text_, std::move(message)});
}

LongLivedGit::~LongLivedGit() {
    // Only a child that was started and not yet reaped is stopped. The stop runs on a thread of
    // its own, so destroying the object doesn't wait out the grace.
    if (!child_.reaped() && child_.pid() > 0) start_abort_thread(std::move(child_), *keeper_);
    // A reader blocked on a full queue wakes up, finds nobody listening, and
    // ends; the writer and the error thread end with git.
    receiver_.close();
    keeper_->keep(std::move(writer_));
    keeper_->keep(std::move(error_).into_thread());
    keeper_->keep(std::move(reader_));
}

}  // namespace git_core::cli
