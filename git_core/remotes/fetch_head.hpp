// FETCH_HEAD, the file in which git's fetch records what it brought: its
// place, its text, and the ids it marks for merging.
#pragma once

#include "git_core/repository/last_fetch.hpp"
#include "git_core/repository/repository.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::remotes {

// FETCH_HEAD in the repository's own git directory (a linked worktree's, not
// the common one: each worktree fetches into its own).
std::filesystem::path fetch_head_path(const Repository& repo);

// The ids of the lines not marked "not-for-merge", in file order, repeats
// kept; a first field that is not 40 or more hexadecimal digits is passed over.
std::vector<std::string> merge_ids(std::string_view fetch_head);

// merge_ids of the repository's FETCH_HEAD; "could not read {}: {}" when it
// cannot be read.
Result<std::vector<std::string>> fetch_head_entries(const Repository& repo);

}  // namespace git_core::remotes
