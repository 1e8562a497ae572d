// Child processes: started in a session (and process group) of their own, so
// the whole group can be stopped with one signal; every descriptor of ours
// stays out of the child.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform {

// Ignores SIGPIPE for the whole process: a write to a closed pipe then fails
// with EPIPE instead of ending us. Start-up calls it once. Children get the
// default disposition back.
void ignore_sigpipe();

// Blocks SIGPIPE on the calling thread only: its writes to a closed pipe fail
// with EPIPE even where the process-wide setting was not made (tests, tools).
void block_sigpipe_on_this_thread();

// The text of an operating-system error, e.g. "No such file or directory".
std::string os_error_text(const std::error_code& ec);

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            close();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { close(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void close();

private:
    int fd_ = -1;
};

// Reads up to `size` bytes, retrying interrupted reads. 0 means end of data;
// a broken pipe counts as the end.
std::expected<std::size_t, std::error_code> read_some(const Fd& fd, char* buf, std::size_t size);
// Waits at most `timeout` until one of `fds` (negative ones are skipped) is
// readable or closed; `ready[i]` tells which. Interrupted waits count as
// timeouts.
void wait_readable(std::span<const int> fds, std::span<bool> ready, std::chrono::milliseconds timeout);
// Writes all bytes, retrying interrupted and partial writes.
std::error_code write_all(const Fd& fd, std::string_view bytes);
// The same, the pipe made non-blocking: while it is full, gives up within
// `poll` once `stop` is set (its reader ended without reading it all).
std::error_code write_all_unless(const Fd& fd, std::string_view bytes, const std::atomic<bool>& stop,
                                 std::chrono::milliseconds poll);

struct ExitStatus {
    std::optional<int> code;    // set when the process exited
    std::optional<int> signal;  // set when a signal ended it
    bool success() const { return code && *code == 0; }
};

enum class Stdio { null, pipe };

class ChildGroups;

struct SpawnRequest {
    std::filesystem::path program;  // started as given: resolve names first (find_program)
    std::vector<std::string> args;  // without the program
    std::optional<std::filesystem::path> cwd;
    std::vector<std::string> env;  // the whole environment, "NAME=VALUE"
    Stdio in = Stdio::null;
    Stdio out = Stdio::null;
    Stdio err = Stdio::null;
    // The signal the child gets when the thread that started it ends (our
    // process killed included), so it does not outlive us; none for programs
    // the user keeps (an editor, a terminal).
    std::optional<int> parent_death_signal;
    // Where the child is listed until it is reaped; none: nowhere.
    std::shared_ptr<ChildGroups> groups;
};

class Child {
public:
    Child() = default;
    Child(Child&& o) noexcept { *this = std::move(o); }
    Child& operator=(Child&& o) noexcept;
    // Closes what is left; does not wait: the owner waits or kills first.
    ~Child() = default;

    int pid() const { return pid_; }
    bool reaped() const { return reaped_; }
    Fd take_stdin() { return std::move(stdin_); }
    Fd take_stdout() { return std::move(stdout_); }
    Fd take_stderr() { return std::move(stderr_); }
    bool has_stdin() const { return static_cast<bool>(stdin_); }
    bool has_stdout() const { return static_cast<bool>(stdout_); }
    bool has_stderr() const { return static_cast<bool>(stderr_); }

    // Nothing while it runs; its status once it has ended (reaps it).
    std::expected<std::optional<ExitStatus>, std::error_code> try_wait();
    // Blocks until the process may have ended, at most `d` (returns early on exit).
    void wait_exit_for(std::chrono::steady_clock::duration d);
    std::expected<ExitStatus, std::error_code> wait();
    // SIGKILL to the child's whole process group, then reaps the child.
    void kill_tree();
    // Stops the child the way it expects to be stopped: SIGTERM to its whole
    // process group (a git then removes its lock and temporary files), SIGKILL
    // to the group once the child has ended or `grace` has passed, whichever
    // comes first, then reaps the child. Returns once it has ended.
    void stop_tree(std::chrono::steady_clock::duration grace);
    // `signal` to the child's whole process group without waiting.
    void signal_group(int signal);
    // A descriptor that turns readable when the child ends; -1 when the
    // kernel gives none (callers then poll on their own interval).
    int exit_fd() const { return pidfd_ ? pidfd_.get() : -1; }

private:
    friend std::expected<Child, std::error_code> spawn(const SpawnRequest&);
    // Whether the child has ended within `d`, leaving it unreaped.
    bool wait_ended_for(std::chrono::steady_clock::duration d);
    // Reaps a child known to have ended, taking it off its list first: its
    // pid stays reserved until then.
    ExitStatus reap_ended();
    int pid_ = -1;
    std::shared_ptr<ChildGroups> groups_;
    bool reaped_ = true;
    ExitStatus status_;
    Fd pidfd_;
    Fd stdin_, stdout_, stderr_;
};

std::expected<Child, std::error_code> spawn(const SpawnRequest& request);

// The children an owner starts that must not outlive it (git, and what git
// runs in its process group): each is listed from its start until it is
// reaped, its pid reserved meanwhile, so that the owner's end can kill what
// is left of them whatever they do with SIGTERM. Safe from any thread.
class ChildGroups {
public:
    // SIGKILL to the process group of every child listed, and none is started
    // under this list from now on (its spawn fails with ECANCELED). Answers how
    // many groups it killed.
    std::size_t end();

private:
    friend class Child;
    friend std::expected<Child, std::error_code> spawn(const SpawnRequest&);
    bool add(int pid);  // false once ended
    void remove(int pid);

    std::mutex mutex_;
    std::unordered_set<int> pids_;
    bool ended_ = false;
};

// The process's environment as "NAME=VALUE" entries.
std::vector<std::string> current_environment();

// Resolves a program name once. A name holding a "/" is taken as it is; a
// bare name is looked up in the absolute entries of PATH only (empty, "." and
// relative entries are skipped so a program planted in the working folder is
// never run). ENOENT when nothing executable is found.
std::expected<std::filesystem::path, std::error_code> find_program(const std::filesystem::path& name);
std::expected<std::filesystem::path, std::error_code> find_program(const std::filesystem::path& name,
                                                                   std::string_view path_variable);

}  // namespace platform
