#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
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

struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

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

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        pid_ = std::exchange(o.pid_, -1);
        reaped_ = std::exchange(o.reaped_, true);
        status_ = o.status_;
        pidfd_ = std::move(o.pidfd_);
        stdin_ = std::move(o.stdin_);
        stdout_ = std::move(o.stdout_);
        stderr_ = std::move(o.stderr_);
    }
    return *this;
}

std::expected<std::optional<ExitStatus>, std::error_code> Child::try_wait() {
    if (reaped_) return status_;
    int raw = 0;
    for (;;) {
        pid_t r = ::waitpid(pid_, &raw, WNOHANG);
        if (r == 0) return std::nullopt;
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        reaped_ = true;
        status_ = decode_status(raw);
        pidfd_.close();
        return status_;
    }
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
    int raw = 0;
    for (;;) {
        if (::waitpid(pid_, &raw, 0) >= 0) break;
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
    }
    reaped_ = true;
    status_ = decode_status(raw);
    pidfd_.close();
    return status_;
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

std::expected<Child, std::error_code> spawn(const SpawnRequest& request) {
    FileActions actions;
    SpawnAttr attrs;
    Fd parent_in, parent_out, parent_err;  // our ends
    Fd child_in, child_out, child_err;     // the child's ends, closed here after the start

    auto wire = [&](Stdio mode, int target, bool child_reads, Fd& ours, Fd& theirs) -> std::error_code {
        if (mode == Stdio::null) {
            posix_spawn_file_actions_addopen(&actions.fa, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
            return {};
        }
        std::error_code ec = child_reads ? make_pipe(theirs, ours) : make_pipe(ours, theirs);
        if (ec) return ec;
        posix_spawn_file_actions_adddup2(&actions.fa, theirs.get(), target);
        return {};
    };
    if (auto ec = wire(request.in, 0, true, parent_in, child_in)) return std::unexpected(ec);
    if (auto ec = wire(request.out, 1, false, parent_out, child_out)) return std::unexpected(ec);
    if (auto ec = wire(request.err, 2, false, parent_err, child_err)) return std::unexpected(ec);
    // Whatever else is open here (other libraries' descriptors too) stays out.
    posix_spawn_file_actions_addclosefrom_np(&actions.fa, 3);
    if (request.cwd) posix_spawn_file_actions_addchdir_np(&actions.fa, request.cwd->c_str());

    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attrs.attr, &defaults);
    posix_spawnattr_setsigmask(&attrs.attr, &mask);
    posix_spawnattr_setflags(&attrs.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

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

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions.fa, &attrs.attr, argv.data(), envp.data());
    if (rc != 0) return std::unexpected(std::error_code(rc, std::generic_category()));

    Child child;
    child.pid_ = pid;
    child.reaped_ = false;
    int pfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pfd >= 0) child.pidfd_ = Fd(pfd);
    child.stdin_ = std::move(parent_in);
    child.stdout_ = std::move(parent_out);
    child.stderr_ = std::move(parent_err);
    return child;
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
