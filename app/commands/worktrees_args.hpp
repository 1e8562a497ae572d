// Readers and rules of the worktree commands' arguments, and the lookup that
// ties a folder argument to one of the repository's linked worktrees. Folders
// and texts that pass are used as received: nothing here trims or rewrites.
#pragma once

#include "app/args.hpp"
#include "app/validate.hpp"
#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/worktree_ops/add.hpp"

#include <filesystem>
#include <string_view>

namespace app::commands {

inline constexpr std::size_t kMaxShortTextChars = 200;

// {"path", "branch": {"kind": "new" | "existing" | "detached", ...}}.
Read<git_core::worktree_ops::AddRequest> read_worktree_add(const nlohmann::json& value);

// Absolute, at most 4096 characters, no NUL or other control character;
// reported under "path".
Check validate_worktree_path(std::string_view path);
// Not blank, at most 200 characters, no leading dash, no NUL.
Check validate_short_text(std::string_view name, std::string_view text);
// The folder rule, then the branch's names by the text rule.
Check validate_worktree_add(const git_core::worktree_ops::AddRequest& request);

// Equal components, else equal after each path is made canonical where it can be.
bool same_worktree_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Passes when `path` is a linked (not the main) worktree of the repository.
CommandResult<void> require_linked_worktree(const git_core::Repository& repo, std::string_view path,
                                            const git_core::cli::ReadCancelFlag& cancel);

}  // namespace app::commands
