/*
 * Stores labels as linked chains of indexes into one text buffer. text_, ends_ and next_ are
 * extended together for each label, so one index serves to find both its text and its successor.
 */
#include "git_core/walk/labels.hpp"

#include <git2/oid.h>

namespace git_core::walk {

void LabelMap::reserve(std::size_t labels) {
    text_.reserve(labels * 12);
    ends_.reserve(labels);
    next_.reserve(labels);
}

std::uint32_t LabelMap::slot(const git_oid& commit) {
    auto [slot, fresh] = slots_.insert(commit);
    // Relies on slots being numbered from 0 without gaps, since the number indexes chains_.
    if (fresh) chains_.emplace_back();
    return slot;
}

void LabelMap::add(std::uint32_t slot, std::string_view label) {
    auto index = static_cast<std::uint32_t>(ends_.size());
    text_.append(label);
    ends_.push_back(text_.size());
    next_.push_back(kEnd);
    Chain& chain = chains_[slot];
    if (chain.first == kEnd) chain.first = index;
    else next_[chain.last] = index;
    chain.last = index;
    ++chain.count;
}

std::string_view LabelMap::label(std::uint32_t i) const {
    // With "main" and then "dev" added, ends_ holds 4 and 7, so label 1 is the 3 bytes from 4.
    std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
}

std::vector<std::string> LabelMap::of(const git_oid& commit) const {
    std::vector<std::string> out;
    // HEAD is kept apart from the chains, so it shows even on a commit that has no slot.
    const bool head = head_ && git_oid_equal(&*head_, &commit);
    auto slot = slots_.find(commit);
    const Chain* chain = slot ? &chains_[*slot] : nullptr;
    // Sized at once: a million labels on one commit are not moved again and again.
    out.reserve((head ? 1 : 0) + (chain ? chain->count : 0));
    if (head) out.emplace_back("HEAD");
    if (!chain) return out;
    for (std::uint32_t i = chain->first; i != kEnd; i = next_[i]) out.emplace_back(label(i));
    return out;
}

}  // namespace git_core::walk
