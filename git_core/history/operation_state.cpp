/*
 * Finds which operation, if any, a repository is in the middle of, from libgit2's state number.
 */
#include "git_core/history/operation_state.hpp"

#include <git2/repository.h>

namespace git_core::history {

OperationKind operation_kind_from_state(int state) { return summary::operation_from_state(state); }

std::string_view operation_kind_name(OperationKind kind) { return summary::operation_text(kind); }

OperationKind operation_state(const Repository& repo) {
    // The lambda limits the lock to the read itself; the mapping runs unlocked.
    int state = [&] {
        auto locked = repo.lock();
        return git_repository_state(locked.raw);
    }();
    return operation_kind_from_state(state);
}

}  // namespace git_core::history
