// The names shown on each commit's row. A million references are a million
// short names on a few thousand commits: they are kept in one buffer, each
// commit holding a chain of its labels, and a row's names are made only
// when the row is.
#pragma once

#include "git_core/objects/oid_map.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::walk {

class LabelMap {
public:
    void reserve(std::size_t labels);
    // "HEAD", first on its commit's row.
    void set_head(const git_oid& commit) { head_ = commit; }
    // The commit's slot, made when it is new: a caller that knows its
    // commits by number adds a million labels with a few thousand look-ups.
    std::uint32_t slot(const git_oid& commit);
    // A label after those the commit of `slot` already has.
    void add(std::uint32_t slot, std::string_view label);
    void add(const git_oid& commit, std::string_view label) { add(slot(commit), label); }
    bool empty() const { return !head_ && ends_.empty(); }
    // The commit's labels, HEAD first and then in the order added.
    std::vector<std::string> of(const git_oid& commit) const;

private:
    static constexpr std::uint32_t kEnd = UINT32_MAX;
    struct Chain {
        std::uint32_t first = kEnd;
        std::uint32_t last = kEnd;
        std::uint32_t count = 0;
    };
    std::string_view label(std::uint32_t i) const;

    std::optional<git_oid> head_;
    std::string text_;                 // every label, one after another
    std::vector<std::size_t> ends_;    // where label i ends in text_
    std::vector<std::uint32_t> next_;  // the next label of label i's commit, or kEnd
    objects::OidIndex slots_;          // commits, numbered by slot
    std::vector<Chain> chains_;        // by slot
};

}  // namespace git_core::walk
