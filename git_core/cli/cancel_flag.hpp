// An operation's cancel flag, by the two names that tell whether a call may
// write. Whoever runs the operation sets the flag (its deadline,
// cancel_operation, the program's end, which spares a write that has begun)
// and the operation reads it at its own points.
// - `const ReadCancelFlag&`: the call only looks at the flag. Walks, diffs,
//   listings, libgit2 reads, git runs that write nothing, and the runners of
//   git themselves (runner, plain, streaming), which run what their caller
//   asks: a caller whose git writes takes a CancelFlag.
// - `const CancelFlag&`: the call may write. It marks on the flag that its
//   first write begins (`begin_write`; a git run given the flag makes the
//   mark before git starts, cli::as_write): from then on it runs to its end,
//   each git step within its own limit, and whoever set the flag waits for
//   its answer instead of giving up on it.
// A CancelFlag binds to a `const ReadCancelFlag&`; a ReadCancelFlag does not
// bind to a `const CancelFlag&`, so a read cannot pass its flag to a write.
#pragma once

#include <atomic>
#include <memory>

namespace git_core::cli {

using ReadCancelFlag = std::atomic<bool>;

// A read's flag shared with threads of its own (the diff's worker), which
// keep it alive while they look at it. app::CancelHandle is the runner's
// shared CancelFlag.
using ReadCancelHandle = std::shared_ptr<const ReadCancelFlag>;

class CancelFlag : public ReadCancelFlag {
public:
    using ReadCancelFlag::ReadCancelFlag;
    using ReadCancelFlag::operator=;

    // The last look at the flag before the first write: false when it is set
    // (write nothing); otherwise the operation runs to its end from here on.
    // The mark comes before the look, and the runner sets the flag before it
    // looks at the mark: one of the two always sees the other. An operation
    // of several writes (one per branch) looks again before each: a mark an
    // earlier write made stays, as the runner may already wait on it; once the
    // program's end has begun, no further write begins.
    bool begin_write() const noexcept {
        unsigned s = state_.load();
        for (;;) {
            if (s & kWriting) return !load() && !(s & kEnding);
            if (s & kEnding) return false;
            if (state_.compare_exchange_weak(s, s | kWriting)) break;
        }
        if (!load()) return true;
        state_.fetch_and(~kWriting);
        return false;
    }
    // Whether the operation runs to its end.
    bool writing() const noexcept { return (state_.load() & kWriting) != 0; }

    // The program's end: stops the operation unless its write has begun, which
    // then runs to its end (only a deadline cuts a write that has begun). One
    // atomic word with begin_write's mark: whichever comes first, the other sees it.
    void stop_unless_writing() noexcept {
        if ((state_.fetch_or(kEnding) & kWriting) == 0) store(true);
    }

private:
    static constexpr unsigned kWriting = 1;
    static constexpr unsigned kEnding = 2;
    mutable std::atomic<unsigned> state_{0};
};

}  // namespace git_core::cli
