// The runs of ours that may take one of git's locks, by repository: a lock
// that appeared while two of them ran may be either's.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace git_core::cli {

class LockTakers {
public:
    struct Ticket {
        std::string repository;
        std::uint64_t start = 0;  // the repository's count of starts, this one's included
        bool alone = false;       // no other run was in the repository when this one came
    };
    // `repository` names the common git folder, so the worktrees of one
    // repository count as one (they share its references and config).
    Ticket enter(std::string repository);
    // Leaves; whether no other run was in the repository at any moment of this one's.
    bool leave(const Ticket& ticket);

private:
    struct Repository {
        int running = 0;
        std::uint64_t starts = 0;
    };
    std::mutex mutex_;
    std::map<std::string, Repository, std::less<>> repositories_;
};

}  // namespace git_core::cli
