// How the clean-up compares branch names: byte for byte, or under
// core.ignorecase by their full Unicode lower-case forms.
#pragma once

#include "git_core/cli/runner.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace git_core::cleanup {

// core.ignorecase as git reads it in `root`, so a per-worktree setting
// (config.worktree, which libgit2 1.5.1 does not read) counts. Never fails:
// unset, not a boolean or unreadable is false.
bool ignore_case(const cli::GitProgram& git, const std::filesystem::path& root);

// The text under which a branch name is compared: the name itself, or under
// ignore-case each character replaced by its full lower-case mapping.
std::string name_key(bool ignore_case, std::string_view name);

bool same_branch_name(bool ignore_case, std::string_view a, std::string_view b);

}  // namespace git_core::cleanup
