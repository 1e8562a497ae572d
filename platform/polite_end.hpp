// A polite end: SIGTERM, SIGINT or SIGHUP (a logout, a shutdown, Ctrl+C in the
// terminal that started the program) asks the program to end, and it ends its
// own way, as when its window is closed or its input ends: work that has not
// begun a write is stopped, a write that has begun is waited for. Without
// this the default action ends the process at once and git, killed with it,
// stops half way through a file.
#pragma once

#include "platform/threads.hpp"

#include <functional>

namespace platform {

// The thread that reads the signals. finish() (or dropping it) ends and
// joins it: the signals are dropped from then on.
class PoliteEnd {
public:
    PoliteEnd() = default;
    explicit PoliteEnd(Thread reader) : reader_(std::move(reader)) {}
    PoliteEnd(PoliteEnd&&) noexcept = default;
    PoliteEnd& operator=(PoliteEnd&&) noexcept = default;
    ~PoliteEnd() { finish(); }
    // Not from `ask`, which runs on that thread.
    void finish();

private:
    Thread reader_;
};

// From now on the three signals are taken: `ask` runs once, on a thread of
// its own, with the first one's number; later ones are dropped (SIGKILL stays
// the way to end at once). Nothing else is interrupted: system calls that a
// signal would cut short are restarted. Call once, after `ask` can run; the
// thread is the answer's (none when it could not start: the signals then
// keep their default action).
[[nodiscard]] PoliteEnd on_polite_end(std::function<void(int signal)> ask);

// Asks for the same end from inside the program, as if `signal` had come (its
// output closed: SIGPIPE, which the program ignores so that a write fails
// instead). Async-signal-safe; nothing before on_polite_end.
void ask_polite_end(int signal);

// The exit code of a program ended by `signal`, as a shell reports one.
inline int exit_code_of_signal(int signal) { return 128 + signal; }

}  // namespace platform
