#include "platform/polite_end.hpp"

#include "platform/threads.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace platform {

namespace {

constexpr std::array<int, 3> kPoliteSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler's one way out: a byte per signal into a pipe that a thread of
// ours reads. Set once, before any handler is installed.
std::atomic<int> signal_pipe_write{-1};

void note_signal(int signal) {
    const int saved = errno;
    const char number = static_cast<char>(signal);
    ssize_t written = ::write(signal_pipe_write, &number, 1);
    (void)written;  // a full pipe already holds a signal to act on
    errno = saved;
}

}  // namespace

void ask_polite_end(int signal) {
    if (signal_pipe_write >= 0) note_signal(signal);
}

// No signal has the number 0: the byte that ends the reader.
constexpr char kFinish = 0;

void PoliteEnd::finish() {
    if (!reader_.joinable()) return;
    note_signal(kFinish);
    reader_.join();
}

PoliteEnd on_polite_end(std::function<void(int signal)> ask) {
    int fds[2];
    // The write end never blocks: a handler that finds the pipe full leaves
    // it, since a signal to act on is already in it.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    signal_pipe_write = fds[1];
    const int read_end = fds[0];
    auto reader = spawn_thread({.name = "talvoru-signals"}, [read_end, ask = std::move(ask)] {
        bool asked = false;
        for (;;) {
            char number = 0;
            ssize_t n = ::read(read_end, &number, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1 || number == kFinish) return;
            if (!asked) {
                asked = true;
                ask(number);
            }
        }
    });
    if (!reader) return {};  // no thread to act on them: the signals keep their default action
    struct sigaction action {};
    action.sa_handler = &note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kPoliteSignals) ::sigaction(signal, &action, nullptr);
    return PoliteEnd(std::move(*reader));
}

}  // namespace platform
