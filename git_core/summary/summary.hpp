// The short description of one repository that the project and folder views
// show: place, HEAD, upstream with ahead/behind, operation, last fetch, last
// commit and, on request, whether the work tree has changes. Read with a
// libgit2 handle of its own per call; never runs git, never writes.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/errors.hpp"
#include "git_core/repository/operation_state.hpp"

#include <git2/oid.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct git_repository;

namespace git_core::summary {

inline constexpr std::uint32_t kCountCap = 100000;
inline constexpr std::size_t kSubjectChars = 200;

struct UpstreamInfo {
    std::string name;         // origin/main, or main for a local upstream
    std::string remote;       // branch.<name>.remote; "." for a local upstream
    std::string branch;       // branch.<name>.merge without "refs/heads/"
    std::string push_remote;  // branch pushRemote, remote.pushDefault, else remote
    bool operator==(const UpstreamInfo&) const = default;
};

struct RepoSummary {
    std::optional<std::string> current_branch;
    bool detached = false;
    std::optional<UpstreamInfo> upstream;
    std::optional<std::uint32_t> ahead;
    std::optional<std::uint32_t> behind;
    OperationKind operation = OperationKind::none;
    std::optional<std::int64_t> fetched_at;
    std::optional<std::int64_t> last_commit_at;
    std::optional<std::string> last_commit_subject;
    std::optional<bool> dirty;
};

struct RepoDescription {
    std::filesystem::path root;
    std::string name;
    bool is_linked_worktree = false;
    std::optional<std::filesystem::path> parent_path;
    RepoSummary summary;
};

// `path` must be the work tree or the git directory (no upward search).
Result<RepoDescription> describe(const std::filesystem::path& path, const cli::ReadCancelFlag& cancel);
// The same without the dirty test (`dirty` stays empty).
Result<RepoDescription> describe_head(const std::filesystem::path& path, const cli::ReadCancelFlag& cancel);

// Where a repository stands: its root, name, and for a linked worktree the
// root of its main repository. Searches upward from `path`.
struct RepoPlace {
    std::filesystem::path root;
    std::string name;
    bool is_linked_worktree = false;
    std::optional<std::filesystem::path> parent_path;
};
Result<RepoPlace> repository_place(const std::filesystem::path& path);

// The last component as text, or the whole path when it has none.
std::string name_of(const std::filesystem::path& root);

// FETCH_HEAD's last-write time in the repository's own git directory.
std::optional<std::int64_t> fetched_at(git_repository* repo);
// Whether the index or work tree has changes; nothing when it cannot tell.
std::optional<bool> is_dirty(git_repository* repo, const cli::ReadCancelFlag& cancel);

}  // namespace git_core::summary
