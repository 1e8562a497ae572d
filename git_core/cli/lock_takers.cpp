/*
 * Counts runs per repository under one mutex; an entry goes when its last run leaves, so starts
 * begin again at 1.
 */
#include "git_core/cli/lock_takers.hpp"

namespace git_core::cli {

LockTakers::Ticket LockTakers::enter(std::string repository) {
    std::lock_guard lock(mutex_);
    Repository& r = repositories_[repository];
    ++r.running;
    ++r.starts;
    return Ticket{std::move(repository), r.starts, r.running == 1};
}

bool LockTakers::leave(const Ticket& ticket) {
    std::lock_guard lock(mutex_);
    auto it = repositories_.find(ticket.repository);
    if (it == repositories_.end()) return false;
    // Another run that came later counted a start after ours.
    bool alone = ticket.alone && it->second.starts == ticket.start;
    if (--it->second.running == 0) repositories_.erase(it);
    return alone;
}

}  // namespace git_core::cli
