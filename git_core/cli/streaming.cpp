#include "git_core/cli/streaming.hpp"

#include "git_core/text.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

namespace git_core::cli {

namespace {
constexpr std::string_view kTarget = "git_core::cli";

// The streaming run's line channel: unbounded, drained without blocking.
struct StreamLines {
    std::mutex mutex;
    std::deque<std::string> lines;
    void push(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    std::deque<std::string> drain() {
        std::lock_guard lock(mutex);
        std::deque<std::string> out;
        out.swap(lines);
        return out;
    }
};
}  // namespace

std::string LineSplitter::take() {
    std::string line = lossy_utf8(pending_);
    pending_.clear();
    return line;
}

Result<StreamedGitOutput> run_git_streaming(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                            Prompts prompts, remotes::ProgressReceiver progress,
                                            const CancelFlag& cancel) {
    EnvPairs pairs = child_env(prompts);
    platform::log::Span span(kTarget, "run_git_streaming", {{"cwd", path_field(cwd)}, {"args", args_field(args)}});
    GitCommand command = git_command(git, cwd, args);
    command.set_envs(pairs);
    std::string text = display_args(args);

    if (cancel.load()) return fail(Cancelled{});
    prepare_command(command);
    auto request = spawn_request(command);
    if (!request) return fail(GitNotStarted{text, platform::os_error_text(request.error())});
    request->out = platform::Stdio::pipe;
    request->err = platform::Stdio::pipe;
    auto spawned = platform::spawn(*request);
    if (!spawned) return fail(GitNotStarted{text, platform::os_error_text(spawned.error())});
    platform::Child child = std::move(*spawned);

    auto out = start_output_thread(child.take_stdout(), git_thread_name("out"));
    if (!out) {
        start_abort_thread(std::move(child));
        return fail(run_failed(text, fmt::format("could not start the output thread: {}",
                                                 platform::os_error_text(out.error()))));
    }
    auto lines = std::make_shared<StreamLines>();
    auto err_pipe = std::make_shared<platform::Fd>(child.take_stderr());
    auto err = platform::spawn_with_result({git_thread_name("err")}, [err_pipe, lines]() -> std::error_code {
        LineSplitter splitter;
        char buf[4096];
        for (;;) {
            auto n = platform::read_some(*err_pipe, buf, sizeof buf);
            if (!n) return n.error();  // the unfinished line is lost
            if (*n == 0) break;
            splitter.feed(std::string_view(buf, *n), [&](std::string line) { lines->push(std::move(line)); });
        }
        if (auto last = splitter.finish()) lines->push(std::move(*last));
        err_pipe->close();
        return {};
    });
    if (!err) {
        start_abort_thread(std::move(child));
        return fail(run_failed(text, fmt::format("could not start the error thread: {}",
                                                 platform::os_error_text(err.error()))));
    }

    remotes::LineContext context{std::move(progress), {}};
    auto pass_lines = [&] {
        for (std::string& line : lines->drain()) remotes::sync_line(context, line);
    };

    std::optional<platform::ExitStatus> status;
    for (;;) {
        pass_lines();
        auto polled = child.try_wait();
        if (!polled) {
            auto ec = polled.error();
            start_abort_thread(std::move(child));
            return fail(run_failed(text, fmt::format("could not wait for git: {}", platform::os_error_text(ec))));
        }
        if (*polled) {
            status = *polled;
            break;
        }
        if (cancel.load()) {
            start_abort_thread(std::move(child));
            return fail(Cancelled{});
        }
        child.wait_exit_for(kPollInterval);
    }
    while (!out->finished() || !err->finished()) {
        pass_lines();
        if (cancel.load()) return fail(Cancelled{});
        if (!err->finished()) err->wait_for(kPollInterval);
        else out->wait_for(kPollInterval);
    }
    pass_lines();

    ReadResult out_bytes = out->join().value_or(std::string());
    std::error_code err_result = err->join().value_or(std::error_code());
    if (!out_bytes) return fail(output_read_error(text, out_bytes.error()));
    if (err_result) return fail(messages_read_error(text, err_result));

    StreamedGitOutput result;
    result.out = std::move(*out_bytes);
    result.lines.assign(context.retained.begin(), context.retained.end());
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        if (i) result.err += '\n';
        result.err += result.lines[i];
    }
    if (status->code) result.status = *status->code;
    return result;
}

// --- bounded line channel ---

LineSender::~LineSender() {
    if (!q_) return;
    {
        std::lock_guard lock(q_->mutex);
        q_->sender_alive = false;
    }
    q_->changed.notify_all();
}

bool LineSender::send(LineMessage message) {
    std::unique_lock lock(q_->mutex);
    q_->changed.wait(lock, [&] { return !q_->receiver_alive || q_->items.size() < q_->capacity; });
    if (!q_->receiver_alive) return false;
    q_->items.push_back(std::move(message));
    lock.unlock();
    q_->changed.notify_all();
    return true;
}

LineReceiver::~LineReceiver() {
    if (!q_) return;
    {
        std::lock_guard lock(q_->mutex);
        q_->receiver_alive = false;
        q_->items.clear();
    }
    q_->changed.notify_all();
}

std::optional<LineMessage> LineReceiver::recv() {
    std::unique_lock lock(q_->mutex);
    q_->changed.wait(lock, [&] { return !q_->items.empty() || !q_->sender_alive; });
    if (q_->items.empty()) return std::nullopt;
    LineMessage m = std::move(q_->items.front());
    q_->items.pop_front();
    lock.unlock();
    q_->changed.notify_all();
    return m;
}

std::optional<LineMessage> LineReceiver::try_recv() {
    std::unique_lock lock(q_->mutex);
    if (q_->items.empty()) return std::nullopt;
    LineMessage m = std::move(q_->items.front());
    q_->items.pop_front();
    lock.unlock();
    q_->changed.notify_all();
    return m;
}

std::size_t LineReceiver::waiting() const {
    std::lock_guard lock(q_->mutex);
    return q_->items.size();
}

std::pair<LineSender, LineReceiver> line_channel(std::size_t capacity) {
    auto q = std::make_shared<detail::LineQueue>();
    q->capacity = capacity;
    return {LineSender(q), LineReceiver(q)};
}

// --- long-lived child threads ---

std::expected<platform::Thread, std::error_code> start_writer_thread(const platform::ThreadSpec& spec, platform::Fd pipe,
                                                                     std::string bytes) {
    auto fd = std::make_shared<platform::Fd>(std::move(pipe));
    auto data = std::make_shared<std::string>(std::move(bytes));
    return platform::spawn_thread(spec, [fd, data] {
        platform::block_sigpipe_on_this_thread();
        (void)platform::write_all(*fd, *data);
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
            if (kept.size() < kErrorTextLimit) kept.append(buf, std::min(*n, kErrorTextLimit - kept.size()));
        }
        fd->close();
        return lossy_utf8(kept);
    });
}

std::expected<platform::Thread, std::error_code> start_reader_thread(const platform::ThreadSpec& spec, platform::Fd pipe,
                                                                     LineSender sender) {
    auto fd = std::make_shared<platform::Fd>(std::move(pipe));
    auto tx = std::make_shared<LineSender>(std::move(sender));
    return platform::spawn_thread(spec, [fd, tx]() mutable {
        std::string pending;
        char buf[8192];
        auto send_line = [&](std::string& line, bool ended_by_newline) {
            if (ended_by_newline && !line.empty() && line.back() == '\r') line.pop_back();
            LineMessage m = is_valid_utf8(line) ? LineMessage(std::move(line))
                                                : LineMessage(std::unexpect, "stream did not contain valid UTF-8");
            line.clear();
            return tx->send(std::move(m));
        };
        for (;;) {
            auto n = platform::read_some(*fd, buf, sizeof buf);
            if (!n) {
                if (!tx->send(LineMessage(std::unexpect, platform::os_error_text(n.error())))) break;
                continue;
            }
            if (*n == 0) {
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
        fd->close();
        tx.reset();  // the consumer sees the end of the channel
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
    return run_failed(command_text, fmt::format("could not start the {} thread: {}", which, platform::os_error_text(ec)));
}

Result<std::unique_ptr<LongLivedGit>> LongLivedGit::start(GitCommand command, std::string command_text,
                                                          std::string input, const LongLivedThreadNames& names) {
    prepare_command(command);
    auto request = spawn_request(command);
    if (!request) return fail(could_not_start_git(command_text, request.error()));
    request->in = request->out = request->err = platform::Stdio::pipe;
    auto spawned = platform::spawn(*request);
    if (!spawned) return fail(could_not_start_git(command_text, spawned.error()));
    platform::Child child = std::move(*spawned);
    platform::Fd in = child.take_stdin(), out = child.take_stdout(), err = child.take_stderr();
    auto abandon = [&](EngineError e) -> Result<std::unique_ptr<LongLivedGit>> {
        start_abort_thread(std::move(child));
        return fail(std::move(e));
    };
    if (!in) return abandon(missing_pipe(command_text, "input"));
    if (!out) return abandon(missing_pipe(command_text, "output"));
    if (!err) return abandon(missing_pipe(command_text, "error"));

    auto writer = start_writer_thread({names.writer}, std::move(in), std::move(input));
    if (!writer) return abandon(long_lived_thread_error(command_text, "writer", writer.error()));
    auto error = start_stderr_thread({names.error}, std::move(err));
    if (!error) return abandon(long_lived_thread_error(command_text, "stderr", error.error()));
    auto [tx, rx] = line_channel();
    auto reader = start_reader_thread({names.reader}, std::move(out), std::move(tx));
    if (!reader) return abandon(long_lived_thread_error(command_text, "reader", reader.error()));

    std::unique_ptr<LongLivedGit> git(new LongLivedGit(std::move(child), std::move(rx), std::move(command_text)));
    git->writer_ = std::move(*writer);
    git->error_ = std::move(*error);
    git->reader_ = std::move(*reader);
    return git;
}

Result<void> LongLivedGit::finish() {
    auto status = child_.wait();
    ReadResult text = error_.joinable() ? error_.join().value_or(std::string()) : ReadResult(std::string());
    if (!status) return fail(run_failed(command_text_, fmt::format("could not wait for git: {}",
                                                                   platform::os_error_text(status.error()))));
    if (status->success()) return {};
    std::string message = text ? *text : fmt::format("could not read git's messages: {}", platform::os_error_text(text.error()));
    if (!status->code && status->signal && is_blank(message))
        message = fmt::format("git was ended by signal {}", *status->signal);
    return fail(GitFailed{status->code, command_text_, std::move(message)});
}

LongLivedGit::~LongLivedGit() {
    if (!child_.reaped() && child_.pid() > 0) start_abort_thread(std::move(child_));
    // The receiver goes with this object: a reader blocked on a full channel
    // wakes up, finds nobody listening, and ends.
}

}  // namespace git_core::cli
