// The process-wide cache of highlight results, per repository root and
// content key. Bounded per repository by entries with lines (32) and by all
// entries (256), and in all by weight (24 a line, 12 a token).
#pragma once

#include "syntax/highlight/highlight.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace syntax::highlight {

std::uint64_t result_weight(const HighlightResult& result);

class HighlightCache {
public:
    static constexpr std::size_t kMaxWeightedEntries = 32;
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::uint64_t kMaxWeight = 50'331'648;

    struct Hit {
        std::shared_ptr<const HighlightResult> result;
        bool retried = false;
    };

    // `root` is the repository's key as the caller compares roots.
    std::optional<Hit> lookup(const std::string& root, const std::string& content_key);
    void insert(const std::string& root, const std::string& content_key, std::shared_ptr<const HighlightResult> result,
                bool retried);
    void forget(const std::string& root);

    // The content keys of a repository, oldest first, and the total weight (tests, diagnostics).
    std::vector<std::string> keys(const std::string& root);
    std::uint64_t total_weight();

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const HighlightResult> result;
        std::uint64_t weight = 0;
        bool retried = false;
    };
    using List = std::vector<Entry>;  // oldest first

    static void trim_list(List& list);
    void trim_total();

    std::mutex mutex_;
    std::unordered_map<std::string, List> lists_;
};

}  // namespace syntax::highlight
