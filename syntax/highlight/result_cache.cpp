/*
 * Holds highlight results per repository root, each root with its own list ordered from least to
 * most recently used, all behind one mutex. A lookup that hits moves its entry to the back, so
 * eviction from the front takes what has gone unused longest. An insert replaces an entry with the
 * same key, trims that root's list by count and then all lists by weight; both trims expect the
 * mutex to be held already.
 */
#include "syntax/highlight/result_cache.hpp"

#include <algorithm>

namespace syntax::highlight {

// Ten lines of five tokens each weigh 24 * 10 + 12 * 50 = 840. A result without lines weighs 0,
// which is how trim_list tells it from the rest.
std::uint64_t result_weight(const HighlightResult& result) {
    std::uint64_t weight = 24 * static_cast<std::uint64_t>(result.lines.size());
    for (const auto& line : result.lines) weight += 12 * static_cast<std::uint64_t>(line.size());
    return weight;
}

std::optional<HighlightCache::Hit> HighlightCache::lookup(const std::string& root, const std::string& content_key) {
    std::lock_guard lock(mutex_);
    auto list = lists_.find(root);
    if (list == lists_.end()) return std::nullopt;
    List& entries = list->second;
    auto it = std::ranges::find(entries, content_key, &Entry::key);
    if (it == entries.end()) return std::nullopt;
    Entry hit = std::move(*it);
    entries.erase(it);
    entries.push_back(std::move(hit));
    return Hit{entries.back().result, entries.back().retried};
}

void HighlightCache::insert(const std::string& root, const std::string& content_key,
                            std::shared_ptr<const HighlightResult> result, bool retried) {
    const std::uint64_t weight = result_weight(*result);
    {
        std::lock_guard lock(mutex_);
        List& entries = lists_[root];
        std::erase_if(entries, [&](const Entry& e) { return e.key == content_key; });
        entries.push_back({content_key, std::move(result), weight, retried});
        trim_list(entries);
        trim_total();
        std::erase_if(lists_, [](const auto& kv) { return kv.second.empty(); });
    }
}

void HighlightCache::trim_list(List& entries) {
    auto weighted = static_cast<std::size_t>(
        std::ranges::count_if(entries, [](const Entry& e) { return e.weight > 0; }));
    // A 33rd entry with lines pushes out the oldest one that has lines, even when weightless
    // entries are older.
    while (weighted > kMaxWeightedEntries) {
        entries.erase(std::ranges::find_if(entries, [](const Entry& e) { return e.weight > 0; }));
        --weighted;
    }
    if (entries.size() > kMaxEntries)
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - kMaxEntries));
}

void HighlightCache::trim_total() {
    std::uint64_t total = 0;
    for (const auto& [root, entries] : lists_)
        for (const Entry& e : entries) total += e.weight;
    // Each round sums the lists afresh and drops the oldest entry of the heaviest one. A single
    // result over the limit is itself dropped in the end.
    while (total > kMaxWeight) {
        List* heaviest = nullptr;
        std::uint64_t most = 0;
        for (auto& [root, entries] : lists_) {
            std::uint64_t sum = 0;
            for (const Entry& e : entries) sum += e.weight;
            if (!entries.empty() && (!heaviest || sum > most)) {
                heaviest = &entries;
                most = sum;
            }
        }
        if (!heaviest) break;
        total -= heaviest->front().weight;
        heaviest->erase(heaviest->begin());
    }
}

void HighlightCache::forget(const std::string& root) {
    // Declared before the lock so that it is destroyed after the unlock: freeing the results does
    // not hold up other callers.
    List gone;
    std::lock_guard lock(mutex_);
    if (auto it = lists_.find(root); it != lists_.end()) {
        gone = std::move(it->second);
        lists_.erase(it);
    }
}

std::vector<std::string> HighlightCache::keys(const std::string& root) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    if (auto it = lists_.find(root); it != lists_.end())
        for (const Entry& e : it->second) out.push_back(e.key);
    return out;
}

std::uint64_t HighlightCache::total_weight() {
    std::lock_guard lock(mutex_);
    std::uint64_t total = 0;
    for (const auto& [root, entries] : lists_)
        for (const Entry& e : entries) total += e.weight;
    return total;
}

}  // namespace syntax::highlight
