// An operation's cancel flag: whoever runs the operation sets it (its
// deadline, cancel_operation, the program's end) and the operation reads it
// at its own points. The operation marks on it when its first write has
// begun: from then on it runs to its end, each git step within its own
// limit, and whoever set the flag waits for its answer instead of giving up
// on it.
#pragma once

#include <atomic>

namespace git_core::cli {

class CancelFlag : public std::atomic<bool> {
public:
    using std::atomic<bool>::atomic;
    using std::atomic<bool>::operator=;

    // The last look at the flag before the first write: false when it is set
    // (write nothing); otherwise the operation runs to its end from here on.
    // The mark comes before the look, and the runner sets the flag before it
    // looks at the mark: one of the two always sees the other. An operation
    // of several writes (one per branch) looks again before each: a mark an
    // earlier write made stays, as the runner may already wait on it.
    bool begin_write() const noexcept {
        if (writing_.exchange(true)) return !load();
        if (!load()) return true;
        writing_.store(false);
        return false;
    }
    // Git ran a write to its end under the flag: the operation runs to its end
    // whatever the flag says now, and reads what git left under a flag of its
    // own.
    void wrote() const noexcept { writing_.store(true); }
    // Whether the operation runs to its end.
    bool writing() const noexcept { return writing_.load(); }

private:
    mutable std::atomic<bool> writing_{false};
};

}  // namespace git_core::cli
