// The worktrees of a repository: the main worktree, then every linked one in
// name order, read with libgit2 and plain file reads.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/errors.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace git_core::refs {
class RefFiles;
}

namespace git_core::worktrees {

struct Worktree {
    std::string path;
    std::optional<std::string> name;    // entry under <common dir>/worktrees; none for the main one
    std::optional<std::string> head;    // 40 hex digits
    std::optional<std::string> branch;  // without "refs/heads/"
    bool detached = false;
    bool is_main = false;
    bool locked = false;
    std::optional<std::string> lock_reason;
    bool prunable = false;
    bool bare = false;
};

struct HeadFile {
    std::optional<std::string> head;
    std::optional<std::string> branch;
    bool detached = false;
};

// Takes the handle's lock for the whole listing.
Result<std::vector<Worktree>> list(const Repository& repo, const cli::ReadCancelFlag& cancel);
// For callers that already hold the lock. `files`, the references a caller
// has already read, answers the HEADs' branches where it can.
Result<std::vector<Worktree>> list_entries(git_repository* repo, const cli::ReadCancelFlag& cancel,
                                           const refs::RefFiles* files = nullptr);
// Reads one HEAD file.
Result<HeadFile> head_of(git_repository* repo, const std::filesystem::path& head_file,
                         const refs::RefFiles* files = nullptr);
// Equal components, else equal canonical paths.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace git_core::worktrees
