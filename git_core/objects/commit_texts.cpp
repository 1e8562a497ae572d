/*
 * Keeps copies of commit texts within a byte budget, taking a lock for lookups only until the map
 * is frozen. The release store in keep pairs with the acquire load in find, so a thread that sees
 * the flag also sees the finished map and can read it without the mutex.
 */
#include "git_core/objects/commit_texts.hpp"

namespace git_core::objects {

std::optional<std::string_view> CommitTexts::find(const git_oid& id) const {
    auto look = [&]() -> std::optional<std::string_view> {
        auto it = by_id_.find(id);
        if (it == by_id_.end()) return std::nullopt;
        return it->second;
    };
    if (frozen_.load(std::memory_order_acquire)) return look();
    std::lock_guard lock(mutex_);
    return look();
}

std::optional<std::string_view> CommitTexts::keep(const git_oid& id, std::string_view text) {
    if (frozen_.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Frozen while this thread waited for the lock: readers no longer take it.
    if (frozen_.load(std::memory_order_relaxed)) return std::nullopt;
    // Keeping an id again answers the first copy and costs no budget.
    if (auto it = by_id_.find(id); it != by_id_.end()) return it->second;
    // The first text that does not fit freezes the map, even if a smaller one would still fit.
    if (used_ + text.size() > budget_) {
        frozen_.store(true, std::memory_order_release);
        return std::nullopt;
    }
    used_ += text.size();
    std::string_view kept = texts_.emplace_back(text);
    by_id_.emplace(id, kept);
    return kept;
}

}  // namespace git_core::objects
