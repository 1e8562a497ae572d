// The texts of commits that the walks of one repository read, kept for the
// walks after them: a filter typed after the open reads the same newest
// commits again, and inflating them anew (and opening each loose one) was
// most of its first instalment. A commit's text never changes, so nothing here
// goes stale; texts are kept until a budget of bytes is spent and then stay
// for the repository's life, so a view of one stays valid as long. Once the
// budget refuses a text the map is frozen: a walk over a long history asks
// for every commit, and the lookups past that point take no lock.
#pragma once

#include "git_core/objects/oid_map.hpp"

#include <git2/oid.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace git_core::objects {

class CommitTexts {
public:
    explicit CommitTexts(std::size_t budget = kDefaultBudget) : budget_(budget) {}

    // The kept text of commit `id`, or nothing.
    std::optional<std::string_view> find(const git_oid& id) const;
    // Keeps a copy of `text` as the text of `id` while the budget allows;
    // answers the kept copy, or nothing when it is spent.
    std::optional<std::string_view> keep(const git_oid& id, std::string_view text);

    // About the newest 10,000 commits of a history (a filter's first instalment
    // on a million commits reads about 1,400).
    static constexpr std::size_t kDefaultBudget = std::size_t(4) << 20;

private:
    std::size_t budget_;
    std::atomic<bool> frozen_{false};  // set under the mutex, after the last change to by_id_
    mutable std::mutex mutex_;
    std::size_t used_ = 0;
    std::deque<std::string> texts_;  // a deque: kept texts never move
    OidMap<std::string_view> by_id_;
};

}  // namespace git_core::objects
