#include "git_core/objects/commit_texts.hpp"

namespace git_core::walk {

std::optional<std::string_view> CommitTexts::find(const git_oid& id) const {
    std::lock_guard lock(mutex_);
    auto it = by_id_.find(id);
    if (it == by_id_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string_view> CommitTexts::keep(const git_oid& id, std::string_view text) {
    std::lock_guard lock(mutex_);
    if (auto it = by_id_.find(id); it != by_id_.end()) return it->second;
    if (used_ + text.size() > budget_) return std::nullopt;
    used_ += text.size();
    std::string_view kept = texts_.emplace_back(text);
    by_id_.emplace(id, kept);
    return kept;
}

}  // namespace git_core::walk
