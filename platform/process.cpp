#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }

ExitStatus decode_status(int raw) {
    ExitStatus s;
    if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) s.signal = WTERMSIG(raw);
    return s;
}

// A pipe whose ends are both close-on-exec; the child's end is dup2'ed onto
// 0, 1 or 2, which clears the flag for that copy only.
std::error_code make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return last_error();
    read_end = Fd(fds[0]);
    write_end = Fd(fds[1]);
    return {};
}

bool is_executable_file(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}
}  // namespace

void ignore_sigpipe() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

void block_sigpipe_on_this_thread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string os_error_text(const std::error_code& ec) { return ec.message(); }

void Fd::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<std::size_t, std::error_code> read_some(const Fd& fd, char* buf, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EPIPE) return 0;
        return std::unexpected(last_error());
    }
}

void wait_readable(std::span<const int> fds, std::span<bool> ready, std::chrono::milliseconds timeout) {
    struct pollfd p[8];
    std::size_t n = std::min<std::size_t>(fds.size(), 8);
    for (std::size_t i = 0; i < n; ++i) p[i] = {fds[i], POLLIN, 0};
    for (std::size_t i = 0; i < ready.size(); ++i) ready[i] = false;
    if (::poll(p, n, static_cast<int>(timeout.count())) <= 0) return;
    for (std::size_t i = 0; i < n && i < ready.size(); ++i) ready[i] = fds[i] >= 0 && p[i].revents != 0;
}

std::error_code write_all(const Fd& fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code write_all_unless(const Fd& fd, std::string_view bytes, const std::atomic<bool>& stop,
                                 std::chrono::milliseconds poll) {
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) return last_error();
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return last_error();
        if (stop.load()) return std::make_error_code(std::errc::operation_canceled);
        pollfd p{fd.get(), POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(poll.count()));
    }
    return {};
}

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        pid_ = std::exchange(o.pid_, -1);
        groups_ = std::move(o.groups_);
        reaped_ = std::exchange(o.reaped_, true);
        status_ = o.status_;
        pidfd_ = std::move(o.pidfd_);
        stdin_ = std::move(o.stdin_);
        stdout_ = std::move(o.stdout_);
        stderr_ = std::move(o.stderr_);
    }
    return *this;
}

namespace {
// Whether `pid` has ended, waiting for it when `block`; it stays unreaped.
std::expected<bool, std::error_code> ended_unreaped(int pid, bool block) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) == 0)
            return info.si_pid == pid;
        if (errno != EINTR) return std::unexpected(last_error());
    }
}
}  // namespace

ExitStatus Child::reap_ended() {
    if (groups_) groups_->remove(pid_);
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = decode_status(raw);
    pidfd_.close();
    return status_;
}

std::expected<std::optional<ExitStatus>, std::error_code> Child::try_wait() {
    if (reaped_) return status_;
    auto ended = ended_unreaped(pid_, false);
    if (!ended) return std::unexpected(ended.error());
    if (!*ended) return std::nullopt;
    return reap_ended();
}

void Child::wait_exit_for(std::chrono::steady_clock::duration d) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    if (reaped_) return;
    if (pidfd_) {
        struct pollfd p {
            pidfd_.get(), POLLIN, 0
        };
        ::poll(&p, 1, static_cast<int>(ms));
        return;
    }
    std::this_thread::sleep_for(d);
}

std::expected<ExitStatus, std::error_code> Child::wait() {
    if (reaped_) return status_;
    auto ended = ended_unreaped(pid_, true);
    if (!ended) return std::unexpected(ended.error());
    return reap_ended();
}

void Child::signal_group(int signal) {
    if (pid_ <= 0 || reaped_) return;
    // The child leads its own session, so its process-group id is its pid.
    ::kill(-pid_, signal);
    ::kill(pid_, signal);
}

void Child::kill_tree() {
    stdin_.close();
    stdout_.close();
    stderr_.close();
    if (pid_ <= 0 || reaped_) return;
    signal_group(SIGKILL);
    (void)wait();
}

bool Child::wait_ended_for(std::chrono::steady_clock::duration d) {
    // Not reaped: the ended child keeps its pid and process group reserved
    // until the group has been signalled once more.
    auto until = std::chrono::steady_clock::now() + d;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            return true;  // nothing left to wait for
        }
        if (info.si_pid == pid_) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        wait_exit_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10)));
    }
}

void Child::stop_tree(std::chrono::steady_clock::duration grace) {
    stdin_.close();
    stdout_.close();
    stderr_.close();
    if (pid_ <= 0 || reaped_) return;
    signal_group(SIGTERM);
    (void)wait_ended_for(grace);
    // Whatever of the group is left (a hook that ignores SIGTERM, or git
    // itself after the grace) ends now.
    signal_group(SIGKILL);
    (void)wait();
}

namespace {

// Everything the child needs, prepared before it starts: between clone and
// exec it shares our memory and may not allocate.
struct ChildSetup {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* cwd;   // null: stay in ours
    int stdio[3];      // what becomes 0, 1 and 2; close-on-exec, above 2
    int report;        // write end of the pipe that carries an errno back
    int death_signal;  // 0: none
    pid_t parent;
};

// The child's side (these three functions) runs on a stack that is gone
// once it execs: no sanitizer bookkeeping may be left behind for it.
[[noreturn]] __attribute__((no_sanitize("address", "undefined"))) void report_and_exit(int fd, int error) {
    while (::write(fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

__attribute__((no_sanitize("address", "undefined"))) void close_from(unsigned first, unsigned last) {
    if (first > last) return;
    if (::syscall(SYS_close_range, first, last, 0) == 0) return;
    long most = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd <= std::min<long>(last, most); ++fd) ::close(static_cast<int>(fd));
}

__attribute__((no_sanitize("address", "undefined"))) int child_main(void* arg) {
    const auto* s = static_cast<const ChildSetup*>(arg);
    // Our handlers are our code: defaults before any signal can be let in.
    // SIGPIPE, which we ignore, gets its default back too.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction now {};
        if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &now) != 0) continue;
        if (now.sa_handler == SIG_DFL || (now.sa_handler == SIG_IGN && sig != SIGPIPE)) continue;
        ::sigaction(sig, &fallback, nullptr);
    }
    if (::setsid() < 0) report_and_exit(s->report, errno);
    for (int target = 0; target < 3; ++target)
        if (::dup2(s->stdio[target], target) < 0) report_and_exit(s->report, errno);
    if (s->cwd && ::chdir(s->cwd) != 0) report_and_exit(s->report, errno);
    if (s->death_signal) {
        if (::prctl(PR_SET_PDEATHSIG, s->death_signal) != 0) report_and_exit(s->report, errno);
        // We may have ended before the signal was armed: it would never come.
        if (::getppid() != s->parent) ::_exit(127);
    }
    // Whatever else is open here (other libraries' descriptors too) stays out.
    close_from(3, static_cast<unsigned>(s->report) - 1);
    close_from(static_cast<unsigned>(s->report) + 1, ~0U);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(s->program, s->argv, s->envp);
    report_and_exit(s->report, errno);
}

// A descriptor the child's dup2 onto 0, 1 or 2 cannot overwrite.
std::error_code above_stdio(Fd& fd) {
    if (fd.get() > 2) return {};
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return last_error();
    fd = Fd(moved);
    return {};
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot follow a child that shares our memory: it takes the
// child's side for a thread of ours and its bookkeeping for our own. A build
// under it forks instead, which it supports, and runs the same child side on
// the copy. Answers the child's pid, or -1 with errno.
pid_t launch(ChildSetup& setup) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(child_main(&setup));
    return pid;
}
#else
constexpr std::size_t kChildStack = 256 * 1024;

// The way posix_spawn starts a child inside (a clone that shares our memory
// and holds this thread until exec), which posix_spawn cannot be told to use
// for the parent-death signal. Answers the child's pid, or -1 with errno.
pid_t launch(ChildSetup& setup) {
    void* stack = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -1;
    pid_t pid = ::clone(child_main, static_cast<char*>(stack) + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    int clone_errno = errno;
    ::munmap(stack, kChildStack);
    errno = clone_errno;
    return pid;
}
#endif

// Starts `setup` and waits until it has exec'ed or failed to. Every signal
// stays blocked here meanwhile, so no handler of ours runs on the child's side.
std::expected<pid_t, std::error_code> start_child(ChildSetup& setup) {
    Fd report_read, report_write;
    if (auto ec = make_pipe(report_read, report_write)) return std::unexpected(ec);
    setup.report = report_write.get();
    setup.parent = ::getpid();

    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = launch(setup);
    std::error_code launch_error = pid < 0 ? last_error() : std::error_code();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return std::unexpected(launch_error);

    report_write.close();
    int error = 0;
    ssize_t n;
    do n = ::read(report_read.get(), &error, sizeof error);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof error)) {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(std::error_code(error, std::generic_category()));
    }
    return pid;
}

}  // namespace

std::expected<Child, std::error_code> spawn(const SpawnRequest& request) {
    Fd parent_in, parent_out, parent_err;  // our ends
    Fd child_in, child_out, child_err;     // the child's ends, closed here after the start

    auto wire = [&](Stdio mode, bool child_reads, Fd& ours, Fd& theirs) -> std::error_code {
        if (mode == Stdio::null) {
            int fd = ::open("/dev/null", (child_reads ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (fd < 0) return last_error();
            theirs = Fd(fd);
        } else if (std::error_code ec = child_reads ? make_pipe(theirs, ours) : make_pipe(ours, theirs)) {
            return ec;
        }
        return above_stdio(theirs);
    };
    if (auto ec = wire(request.in, true, parent_in, child_in)) return std::unexpected(ec);
    if (auto ec = wire(request.out, false, parent_out, child_out)) return std::unexpected(ec);
    if (auto ec = wire(request.err, false, parent_err, child_err)) return std::unexpected(ec);

    std::string program = request.program.native();
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> args = request.args;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = request.env;
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    ChildSetup setup{};
    setup.program = program.c_str();
    setup.argv = argv.data();
    setup.envp = envp.data();
    setup.cwd = request.cwd ? request.cwd->c_str() : nullptr;
    setup.stdio[0] = child_in.get();
    setup.stdio[1] = child_out.get();
    setup.stdio[2] = child_err.get();
    setup.death_signal = request.parent_death_signal.value_or(0);
    auto pid = start_child(setup);
    if (!pid) return std::unexpected(pid.error());

    Child child;
    child.pid_ = *pid;
    child.reaped_ = false;
    child.groups_ = request.groups;
    // The list ended meanwhile: killed at once, as the end killed those listed.
    if (child.groups_ && !child.groups_->add(*pid)) {
        child.kill_tree();
        return std::unexpected(std::make_error_code(std::errc::operation_canceled));
    }
    int pfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
    if (pfd >= 0) child.pidfd_ = Fd(pfd);
    child.stdin_ = std::move(parent_in);
    child.stdout_ = std::move(parent_out);
    child.stderr_ = std::move(parent_err);
    return child;
}

bool ChildGroups::add(int pid) {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    pids_.insert(pid);
    return true;
}

void ChildGroups::remove(int pid) {
    std::lock_guard lock(mutex_);
    pids_.erase(pid);
}

std::size_t ChildGroups::end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // Each is unreaped while listed: its pid, and so its group's, is ours.
    for (int pid : pids_) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    return pids_.size();
}

std::vector<std::string> current_environment() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

std::expected<std::filesystem::path, std::error_code> find_program(const std::filesystem::path& name,
                                                                   std::string_view path_variable) {
    const std::string& text = name.native();
    if (text.empty()) return std::unexpected(std::error_code(ENOENT, std::generic_category()));
    if (text.find('/') != std::string::npos) return name;
    std::size_t start = 0;
    while (start <= path_variable.size()) {
        std::size_t end = path_variable.find(':', start);
        if (end == std::string_view::npos) end = path_variable.size();
        std::string_view entry = path_variable.substr(start, end - start);
        start = end + 1;
        if (entry.empty() || entry.front() != '/') continue;
        std::filesystem::path candidate = std::filesystem::path(std::string(entry)) / name;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::unexpected(std::error_code(ENOENT, std::generic_category()));
}

std::expected<std::filesystem::path, std::error_code> find_program(const std::filesystem::path& name) {
    const char* path = std::getenv("PATH");
    return find_program(name, path ? std::string_view(path) : std::string_view());
}

}  // namespace platform
