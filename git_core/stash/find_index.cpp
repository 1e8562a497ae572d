/*
 * Turns a stash's commit hash into its position by walking the reflog of refs/stash from the
 * newest entry. The repository lock is held through the walk, and both a missing list and an
 * unmatched hash end in StashNotFound.
 */
#include "git_core/stash/find_index.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/stash/list.hpp"

namespace git_core::stash {

EngineError not_found(std::string_view hash) { return StashNotFound{std::string(hash)}; }

Result<std::size_t> find_index(const Repository& repo, std::string_view hash) {
    git_oid wanted;
    if ((hash.size() != 40 && hash.size() != 64) || git_oid_fromstrn(&wanted, hash.data(), hash.size()) != 0)
        return fail(not_found(hash));
    auto locked = repo.lock();
    auto reflog = list(locked.raw);
    if (!reflog) return fail(std::move(reflog.error()));
    if (!*reflog) return fail(not_found(hash));
    git_reflog* log = (*reflog)->get();
    std::size_t count = git_reflog_entrycount(log);
    std::size_t position = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const git_reflog_entry* entry = git_reflog_entry_byindex(log, i);
        if (entry == nullptr) break;
        const git_signature* who = git_reflog_entry_committer(entry);
        // Skipped before position moves on, so the result is not the reflog index: with times 9,
        // 0, 5, the third entry has index 2 but position 1.
        if (who != nullptr && who->when.time == 0) continue;
        if (git_oid_equal(git_reflog_entry_id_new(entry), &wanted)) return position;
        ++position;
    }
    return fail(not_found(hash));
}

}  // namespace git_core::stash
