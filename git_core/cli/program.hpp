// The git program slot: which git every run starts. AppState owns one and
// hands it to every git run; nothing else stores a program.
#pragma once

#include "git_core/cli/lock_takers.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>

namespace platform {
class ChildGroups;
}

namespace git_core::cli {

class GitProgram {
public:
    GitProgram();

    // Every git started from this slot is listed here until it is reaped:
    // its owner's end kills what is left (platform::ChildGroups::end).
    const std::shared_ptr<platform::ChildGroups>& children() const { return children_; }

    // The program to run: the stored path, or "git" (looked up on PATH).
    std::filesystem::path get() const;
    std::optional<std::filesystem::path> stored() const;
    // Replaces the slot's content; nothing means "git" from PATH.
    void set(std::optional<std::filesystem::path> program);

    // set_git_executable's tickets: only the latest call may store.
    std::uint64_t take_ticket() { return tickets_.fetch_add(1); }
    bool is_latest_ticket(std::uint64_t ticket) const { return tickets_.load() == ticket + 1; }

    // The runs of this program that may take a lock (left_locks.hpp).
    LockTakers& lock_takers() const { return lock_takers_; }

private:
    mutable std::shared_mutex mutex_;
    std::optional<std::filesystem::path> program_;
    std::atomic<std::uint64_t> tickets_{0};
    mutable LockTakers lock_takers_;
    std::shared_ptr<platform::ChildGroups> children_;
};

}  // namespace git_core::cli
