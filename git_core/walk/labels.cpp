#include "git_core/walk/labels.hpp"

#include <git2/oid.h>

namespace git_core::walk {

void LabelMap::reserve(std::size_t labels) {
    text_.reserve(labels * 12);
    ends_.reserve(labels);
    next_.reserve(labels);
}

void LabelMap::add(const git_oid& commit, std::string_view label) {
    auto index = static_cast<std::uint32_t>(ends_.size());
    text_.append(label);
    ends_.push_back(text_.size());
    next_.push_back(kEnd);
    auto [chain, fresh] = chains_.try_emplace(commit, Chain{index, index});
    if (fresh) return;
    next_[chain->second.last] = index;
    chain->second.last = index;
}

std::string_view LabelMap::label(std::uint32_t i) const {
    std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
}

std::vector<std::string> LabelMap::of(const git_oid& commit) const {
    std::vector<std::string> out;
    if (head_ && git_oid_equal(&*head_, &commit)) out.emplace_back("HEAD");
    if (chains_.empty()) return out;
    auto chain = chains_.find(commit);
    if (chain == chains_.end()) return out;
    for (std::uint32_t i = chain->second.first; i != kEnd; i = next_[i]) out.emplace_back(label(i));
    return out;
}

}  // namespace git_core::walk
