// The lock files that a git of ours ended by a signal leaves behind. git
// takes a lock by creating "<file>.lock" (O_CREAT | O_EXCL) and removes it
// when it ends, on SIGTERM too, but not when a signal it does not catch ends
// it: SIGKILL, or SIGBUS when a work file it maps while hashing is rewritten
// in place. Such a lock refuses every later write until someone removes it.
#pragma once

#include "git_core/cli/command.hpp"
#include "git_core/cli/lock_takers.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace git_core::cli {

// The git folders a command works in: its own (a linked worktree's under
// "worktrees/") and the common one, which holds references and config.
struct GitDirs {
    std::filesystem::path own;
    std::filesystem::path common;
};
// From the command's "--git-dir=" or the ".git" at or above its folder
// (a folder, or a file naming the linked worktree's folder); nothing outside
// a repository.
std::optional<GitDirs> git_dirs(const GitCommand& command);

// The locks one run of git may take and leave: the index, HEAD and the
// branch HEAD names, packed-refs and config.
std::vector<std::filesystem::path> lock_files(const GitDirs& dirs);

// Watches one run's lock files from before git starts to its end.
//
// A lock that was not there when git started and is there once a signal
// ended it was created during the run. git creates its locks exclusively, so
// while our git held one no other process could create it: a lock made by
// another program during the run would have made our git fail ("File
// exists") rather than go on and be killed holding it. Such a lock is ours
// and is removed, unless another run of ours that may take locks shared the
// repository meanwhile (it may be that run's). What remains uncertain is a
// git killed before it reached its lock while another program took it, and
// one killed after it released its lock while another program took it: both
// need a signal from outside within a few milliseconds of that program's
// write. A lock that was there before, or that cannot be told apart, is kept
// and named in the error, with what to do about it.
class LockWatch {
public:
    // Nothing is watched outside a repository, nor for a git told to take no
    // optional locks (the status reads), which takes none of these.
    explicit LockWatch(const GitCommand& command);
    ~LockWatch();
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

    // Once git has ended by a signal: removes the locks it left and answers
    // those kept. Afterwards the run no longer counts as one that may take locks.
    std::vector<std::filesystem::path> after_signal();

private:
    struct Seen {
        std::filesystem::path file;
        std::optional<std::pair<dev_t, ino_t>> before;  // the file's identity when git started
    };
    bool leave();
    std::vector<Seen> files_;
    LockTakers* takers_ = nullptr;
    std::optional<LockTakers::Ticket> ticket_;
};

// The text that follows "git was ended by signal {}" for the locks kept.
std::string kept_locks_text(const std::vector<std::filesystem::path>& kept);

}  // namespace git_core::cli
