/*
 * Turns a git command into a finished GitOutput or an EngineError. The run_git_* functions build a
 * GitCommand, open a log span and end up in supervise_child, whose ChildEnd output_of turns into
 * the answer. supervise_child stays on the calling thread: it spawns git, leaves standard input to
 * an InputFeed thread, and loops over two PipeDrains and the child's exit until the exit status is
 * known and both pipes are closed. A cancel or a passed limit leaves that loop early, and a git
 * still running is then stopped before the function returns. read_run sits on top and repeats a
 * run that a signal ended.
 */
#include "git_core/cli/runner.hpp"

#include "git_core/cli/left_locks.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>

namespace git_core::cli {

namespace {
constexpr std::string_view kTarget = "git_core::cli";
using Clock = std::chrono::steady_clock;

EngineError thread_start_error(const std::string& text, std::string_view what, const std::error_code& ec) {
    return run_failed(text, fmt::format("could not start the {} thread: {}", what, platform::os_error_text(ec)));
}
}  // namespace

// Leaves the exit code empty: the failure lies in running git or reading from it, not in a code
// that git returned.
EngineError run_failed(const std::string& command_text, std::string message) {
    return GitFailed{std::nullopt, command_text, std::move(message)};
}

EngineError output_read_error(const std::string& command_text, const std::error_code& ec) {
    return run_failed(command_text, fmt::format("could not read git's output: {}", platform::os_error_text(ec)));
}

EngineError messages_read_error(const std::string& command_text, const std::error_code& ec) {
    return run_failed(command_text, fmt::format("could not read git's messages: {}", platform::os_error_text(ec)));
}

std::string signal_text(int signal) {
    // Gives the name without its "SIG", such as "TERM" for SIGTERM, which is why the text below
    // puts it back. A number it has no name for gives null, and the message then shows the number
    // itself.
    const char* abbrev = ::sigabbrev_np(signal);
    if (!abbrev) return fmt::format("git was ended by signal {}", signal);
    return fmt::format("git was ended by signal SIG{}", abbrev);
}

std::string with_last_line(std::string messages, std::string_view line) {
    // Blank messages are replaced, not extended, so the result never starts with empty lines.
    // Otherwise a newline is added only where one is missing: "fatal: x" and "fatal: x\n" both put
    // `line` on the second line.
    if (is_blank(messages)) return std::string(line);
    if (!messages.ends_with('\n')) messages += '\n';
    messages += line;
    return messages;
}

Result<GitOutput> read_run(const std::function<Result<GitOutput>()>& run) {
    Result<GitOutput> out = run();
    // With kReadRuns at 3, the loop repeats at runs = 1 and runs = 2 and stops at 3, so git starts
    // three times at most. An error, such as a cancel, or an ordinary exit code ends the loop at
    // once; only a signal leads to another run.
    for (int runs = 1; runs < kReadRuns && out && out->signal; ++runs) {
        platform::log::event(kTarget, platform::log::Level::info, "a signal ended a git that reads: it runs again",
                             {{"signal", *out->signal}, {"runs", runs}});
        out = run();
    }
    return out;
}

std::string git_thread_name(std::string_view role) { return fmt::format("talvoru-git-{}", role); }

namespace {
// A child handed over for stopping; whoever takes it out stops it, once.
struct AbortSlot {
    std::mutex mutex;
    std::optional<platform::Child> child;
};

void stop_logged(platform::Child& child) {
    platform::log::event(kTarget, platform::log::Level::debug, "stopping git's process group", {{"pid", child.pid()}});
    child.stop_tree(kStopGrace);
}

// Takes the child out under the lock but stops it after the lock is released, because the stop can
// last for the whole grace. A second caller finds the slot empty and does nothing.
void stop_slot(AbortSlot& slot) {
    std::optional<platform::Child> child;
    {
        std::lock_guard lock(slot.mutex);
        // A swap leaves the slot's optional empty. Moving from it would leave it holding a
        // moved-from child, which a later caller would take for a live one.
        child.swap(slot.child);
    }
    if (child) stop_logged(*child);
}

// How often the input thread looks whether git's run is over while its pipe is full.
constexpr std::chrono::milliseconds kInputPoll{20};

// Git's input written on "talvoru-git-in", then closed; joined when the run
// is over, whichever way it ends: the writer gives up on a full pipe then
// (a process that kept the pipe open without reading it).
class InputFeed {
public:
    // No pipe: the bytes are dropped and no thread starts.
    std::error_code start(platform::Child& child, std::string bytes) {
        if (!child.has_stdin()) return {};
        auto pipe = std::make_shared<platform::Fd>(child.take_stdin());
        auto data = std::make_shared<std::string>(std::move(bytes));
        // The thread shares ownership of the pipe, the bytes and the flag and doesn't refer to
        // this object, so they last as long as either side needs them.
        auto started = platform::spawn_thread({git_thread_name("in")}, [pipe, data, over = over_] {
            // A failed write is no error: git sees its input end early.
            platform::block_sigpipe_on_this_thread();
            (void)platform::write_all_unless(*pipe, *data, *over, kInputPoll);
            // A git that reads its input to the end goes on only once the write end is closed.
            pipe->close();
            // Swapping with an empty string gives the buffer back now, which clear() need not do;
            // the input can be large.
            std::string().swap(*data);
        });
        if (!started) return started.error();
        thread_ = std::move(*started);
        return {};
    }
    ~InputFeed() {
        // The flag has to be set before the join. The other way round, the join could wait for as
        // long as some process holds the full pipe open.
        over_->store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    std::shared_ptr<std::atomic<bool>> over_ = std::make_shared<std::atomic<bool>>(false);
    platform::Thread thread_;
};
}  // namespace

void stop_child(platform::Child child) { stop_logged(child); }

namespace {
// A merge driver reads its sides from ".merge_file_XXXXXX" files that git
// makes at the top of the work tree (its working folder) and, up to 2.39 at
// least, does not remove when a signal ends it. Those of a stopped run go
// with it; older ones are left alone.
void remove_merge_files_since(const std::optional<std::filesystem::path>& cwd, std::filesystem::file_time_type since) {
    namespace fs = std::filesystem;
    constexpr std::string_view kPrefix = ".merge_file_";
    // Without a working folder there is no known place to look, so nothing is removed.
    if (!cwd) return;
    std::error_code ec;
    // An error while listing ends the walk quietly; each file has its own file_ec, so trouble with
    // one file only skips that file.
    for (fs::directory_iterator it(*cwd, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().native();
        // The prefix has 12 characters, so only names of exactly 18 pass, such as
        // ".merge_file_a1B2c3".
        if (!name.starts_with(kPrefix) || name.size() != kPrefix.size() + 6) continue;
        std::error_code file_ec;
        // symlink_status looks at the entry itself, so a symbolic link with a matching name is
        // left alone even when it points to a regular file.
        if (!fs::is_regular_file(it->symlink_status(file_ec)) || file_ec) continue;
        auto written = fs::last_write_time(it->path(), file_ec);
        if (file_ec || written < since) continue;
        fs::remove(it->path(), file_ec);
    }
}
}  // namespace

void start_abort_thread(platform::Child child, platform::ThreadKeeper& keeper) {
    // The request to stop goes at once; the grace and the reaping wait on the thread.
    child.signal_group(SIGTERM);
    // The child goes into a shared slot and not into the thread's callable: if the thread can't
    // start, the child is still here for stop_slot to end on the calling thread.
    auto slot = std::make_shared<AbortSlot>();
    slot->child.emplace(std::move(child));
    auto started = platform::spawn_thread({git_thread_name("abort")}, [slot] { stop_slot(*slot); });
    if (!started) {
        stop_slot(*slot);
        return;
    }
    keeper.keep(std::move(*started));
}

namespace {
// One output pipe read to its end, a chunk per readiness; the chunks are
// kept, or handed to `stream` when there is one.
class PipeDrain {
public:
    PipeDrain(platform::Fd fd, const ErrorStream* stream) : fd_(std::move(fd)), stream_(stream) {}
    bool open() const { return static_cast<bool>(fd_); }
    // A closed pipe answers -1, so supervise_child can keep a fixed place for each descriptor in
    // its wait list.
    int fd() const { return fd_ ? fd_.get() : -1; }
    const std::error_code& error() const { return error_; }
    std::string take() { return std::move(data_); }
    // Makes one read per call, so the loop gets back to its cancel and limit checks between
    // chunks; 150000 bytes take at least three calls. Both an error and the end of the data close
    // the pipe, which is what lets the loop finish. An error is kept in error_ and looked at only
    // after the loop.
    void read_once() {
        char buf[65536];
        auto n = platform::read_some(fd_, buf, sizeof buf);
        if (!n) {
            error_ = n.error();
            fd_.close();
        } else if (*n == 0) {
            fd_.close();
            if (stream_ && stream_->ended) stream_->ended();
        } else if (stream_) {
            stream_->chunk(std::string_view(buf, *n));
        } else {
            data_.append(buf, *n);
        }
    }

private:
    platform::Fd fd_;
    // Not owned: it points into the Supervision that supervise_child holds for the whole run. Null
    // means the bytes are collected in data_.
    const ErrorStream* stream_;
    std::string data_;
    std::error_code error_;
};
}  // namespace

Result<ChildEnd> supervise_child(GitCommand command, const std::string& command_text, const ReadCancelFlag& cancel,
                                 Supervision how) {
    // A flag that is already set answers before any process is started.
    if (cancel.load()) return fail(Cancelled{});
    prepare_command(command);
    auto request = spawn_request(command);
    // Taken before the spawn, so the time needed to start git counts towards the limit.
    auto start_time = Clock::now();
    // A second early: file times may lag the clock by a tick.
    auto files_since = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
    if (!request) return fail(GitNotStarted{command_text, platform::os_error_text(request.error())});
    request->in = how.input ? platform::Stdio::pipe : platform::Stdio::null;
    request->out = platform::Stdio::pipe;
    request->err = platform::Stdio::pipe;
    LockWatch locks(command);
    auto spawned = platform::spawn(*request);
    if (!spawned) return fail(GitNotStarted{command_text, platform::os_error_text(spawned.error())});
    platform::Child child = std::move(*spawned);

    // Declared after child, so on every way out the writer thread is joined before child is
    // destroyed.
    InputFeed input;
    if (how.input)
        if (auto ec = input.start(child, std::move(*how.input))) {
            // git is already running at this point and would wait for input that nobody writes, so
            // it has to be stopped before the error is returned.
            stop_child(std::move(child));
            return fail(thread_start_error(command_text, "input", ec));
        }
    PipeDrain out(child.take_stdout(), nullptr);
    PipeDrain err(child.take_stderr(), how.errors ? &*how.errors : nullptr);
    // git stopped by us ends by a signal too; what SIGKILL kept it from removing goes.
    auto stop = [&] {
        // Moves child away, so each call of stop must be followed by a return and never by another
        // pass of the loop.
        stop_child(std::move(child));
        // Has to come after stop_child has returned, since a git that is still running could make
        // more of these files.
        remove_merge_files_since(command.cwd, files_since);
        (void)locks.after_signal();
    };
    std::optional<platform::ExitStatus> status;
    std::string ending;
    for (;;) {
        // Polled only until a status is there. That happens once, so `ending` is also built once,
        // while the loop may go on to empty the pipes.
        if (!status) {
            auto polled = child.try_wait();
            if (!polled) {
                auto ec = polled.error();
                stop();
                return fail(
                    run_failed(command_text, fmt::format("could not wait for git: {}", platform::os_error_text(ec))));
            }
            status = *polled;
            if (status && status->signal) ending = signal_text(*status->signal) + kept_locks_text(locks.after_signal());
        }
        // Both halves are needed: after the exit, unread output may still sit in a pipe, and
        // closed pipes alone don't give an exit status.
        if (status && !out.open() && !err.open()) break;
        if (cancel.load()) {
            // After the exit a grandchild may still hold a pipe: nothing is stopped then.
            if (!status) stop();
            return fail(Cancelled{});
        }
        if (how.limit && !status) {
            auto now = Clock::now();
            auto elapsed = now > start_time ? now - start_time : Clock::duration::zero();
            if (elapsed > *how.limit) {
                stop();
                // Answers only what the drains had read before the stop; the pipes aren't read
                // again, so text git prints while it is being stopped is left out.
                if (how.keep_output_at_limit) return ChildEnd{out.take(), err.take(), platform::ExitStatus{}, {}};
                return fail(run_failed(
                    command_text, fmt::format("no answer within {}: git was stopped", short_duration(*how.limit))));
            }
        }
        // After the exit, the third place becomes -1 so that the finished child no longer wakes
        // the wait.
        const int fds[3] = {out.fd(), err.fd(), status ? -1 : child.exit_fd()};
        bool ready[3];
        // Returns after kPollInterval at the latest, so a cancel or a passed limit is noticed even
        // when git prints nothing; output or the exit ends the wait sooner.
        platform::wait_readable(fds, ready, kPollInterval);
        if (ready[0]) out.read_once();
        if (ready[1]) err.read_once();
    }
    // A read error wins over git's exit status: even with exit code 0 the output would be
    // incomplete.
    if (out.error()) return fail(output_read_error(command_text, out.error()));
    if (err.error()) return fail(messages_read_error(command_text, err.error()));
    return ChildEnd{out.take(), err.take(), *status, std::move(ending)};
}

namespace {
// Standard output stays raw bytes, because git can print file contents and paths in any encoding;
// only the messages are made valid UTF-8. After a signal, `status` stays empty and `ending`
// becomes the last line of the messages.
GitOutput output_of(ChildEnd end) {
    GitOutput result;
    result.out = std::move(end.out);
    result.err = lossy_utf8(end.err);
    if (!end.ending.empty()) result.err = with_last_line(std::move(result.err), end.ending);
    if (end.status.code) result.status = *end.status.code;
    result.signal = end.status.signal;
    return result;
}
}  // namespace

Result<GitOutput> run_child(GitCommand command, const std::string& command_text, const ReadCancelFlag& cancel,
                            Limit limit, std::optional<std::string> input) {
    // No ErrorStream is given, so standard error is collected, and the final false makes a passed
    // limit an error instead of a partial answer.
    auto end = supervise_child(std::move(command), command_text, cancel,
                               {std::move(input), limit, std::nullopt, false});
    if (!end) return fail(std::move(end.error()));
    return output_of(std::move(*end));
}

namespace {
Result<GitOutput> run_entry(std::string_view span_name, std::initializer_list<platform::log::Field> fields,
                            GitCommand command, const Args& args, const ReadCancelFlag& cancel, Limit limit,
                            std::optional<std::string> input) {
    // Lives until run_child has returned, so the span covers the whole run, including the stopping
    // of git.
    platform::log::Span span(kTarget, span_name, fields);
    return run_child(std::move(command), display_args(args), cancel, limit, std::move(input));
}
}  // namespace

Result<GitOutput> run_git_env(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                              const ReadCancelFlag& cancel) {
    GitCommand c = git_command(git, cwd, args);
    c.set_envs(base_env());
    return run_entry("run_git_env", {{"cwd", path_field(cwd)}, {"args", args_field(args)}}, std::move(c), args, cancel,
                     std::nullopt, std::nullopt);
}

Result<GitOutput> run_git_env_within(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                     const EnvPairs& pairs, const ReadCancelFlag& cancel, Limit limit) {
    GitCommand c = git_command(git, cwd, args);
    c.set_envs(pairs);
    std::string limit_text = limit ? short_duration(*limit) : "None";
    return run_entry("run_git_env_within",
                     {{"cwd", path_field(cwd)}, {"args", args_field(args)}, {"limit", limit_text}}, std::move(c), args,
                     cancel, limit, std::nullopt);
}

Result<GitOutput> run_git_with_input(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                     std::string input, const ReadCancelFlag& cancel) {
    GitCommand c = git_command(git, cwd, args);
    // The size is read before `input` is moved into the call below.
    std::size_t n = input.size();
    return run_entry("run_git_with_input", {{"cwd", path_field(cwd)}, {"args", args_field(args)}, {"input_bytes", n}},
                     std::move(c), args, cancel, std::nullopt, std::move(input));
}

Result<GitOutput> run_git_cancellable(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                      const ReadCancelFlag& cancel) {
    GitCommand c = git_command(git, cwd, args);
    return run_entry("run_git_cancellable", {{"cwd", path_field(cwd)}, {"args", args_field(args)}}, std::move(c), args,
                     cancel, std::nullopt, std::nullopt);
}

Result<GitOutput> run_git_with_input_within(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                            std::string input, const ReadCancelFlag& cancel, Limit limit) {
    GitCommand c = git_command(git, cwd, args);
    std::size_t n = input.size();
    std::string limit_text = limit ? short_duration(*limit) : "None";
    return run_entry("run_git_with_input_within",
                     {{"cwd", path_field(cwd)}, {"args", args_field(args)}, {"input_bytes", n}, {"limit", limit_text}},
                     std::move(c), args, cancel, limit, std::move(input));
}

Result<GitOutput> run_git_env_with_input_for(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                                             const EnvPairs& pairs, std::string input, std::chrono::nanoseconds budget,
                                             const ReadCancelFlag& cancel) {
    GitCommand c = git_command(git, cwd, args);
    c.set_envs(pairs);
    platform::log::Span span(kTarget, "run_git_env_with_input_for",
                             {{"cwd", path_field(cwd)},
                              {"args", args_field(args)},
                              {"input_bytes", input.size()},
                              {"budget", short_duration(budget)}});
    // Calls supervise_child directly because run_child has no way to ask for the output to be kept
    // at the limit. The span above has already read input.size(), so the bytes can be moved here.
    Supervision how{std::move(input), budget, std::nullopt, true};
    auto end = supervise_child(std::move(c), display_args(args), cancel, std::move(how));
    if (!end) return fail(std::move(end.error()));
    return output_of(std::move(*end));
}

EngineError failure(const GitOutput& output, const Args& args) {
    // git explains some refusals on standard output: "nothing to commit" from git commit, for
    // example, comes with a non-zero code and no error text.
    std::string message = is_blank(output.err) ? std::string(trim_end(lossy_utf8(output.out))) : output.err;
    return GitFailed{output.status, display_args(args), std::move(message)};
}

}  // namespace git_core::cli
