// The records the index answers to the front end: known repositories with
// their stored summaries, and projects with their members. They are built
// from index rows just before they are written, never read back from JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace repo_index {

enum class RepoKind : std::uint8_t { main, worktree };
enum class RepoOperation : std::uint8_t { none, merge, rebase, cherry_pick, revert };
enum class ProjectKind : std::uint8_t { folder, list };
enum class MemberOrigin : std::uint8_t { folder, hand };

// Stored texts: "main"/"worktree", "none"/"merge"/..., "folder"/"hand".
std::string_view kind_text(RepoKind kind);
std::string_view operation_text(RepoOperation operation);
std::string_view origin_text(MemberOrigin origin);
// Exactly "worktree" is a linked worktree; any other text a main repository.
RepoKind parse_kind(std::string_view text);
// One of the five texts, compared exactly; anything else is no operation.
std::optional<RepoOperation> parse_operation(std::string_view text);
// Exactly "folder" is a folder member; any other text a hand-picked one.
MemberOrigin parse_origin(std::string_view text);

struct RepoUpstream {
    std::string name;         // the upstream branch's short name
    std::string remote;       // the remote it belongs to
    std::string branch;       // its name on that remote
    std::string push_remote;  // where pushes of the branch go
    bool operator==(const RepoUpstream&) const = default;
};

struct RepoSummary {
    std::optional<std::string> current_branch;
    bool detached = false;
    std::optional<RepoUpstream> upstream;
    std::optional<std::uint32_t> ahead;
    std::optional<std::uint32_t> behind;
    std::optional<RepoOperation> operation;  // empty: none recorded
    std::optional<std::int64_t> fetched_at;
    std::optional<std::int64_t> last_commit_at;
    std::optional<std::string> last_commit_subject;
    std::optional<bool> dirty;  // empty: not measured
    bool operator==(const RepoSummary&) const = default;
};

// One row of `repos`. A row that never had a summary has an all-empty one.
struct RepoEntry {
    std::string path;
    std::string name;
    RepoKind kind = RepoKind::main;
    std::optional<std::string> parent_path;
    std::optional<std::string> scan_root;
    RepoSummary summary;
    bool pinned = false;
    std::optional<std::int64_t> last_opened_at;
    std::optional<std::int64_t> refreshed_at;
    bool missing = false;
    bool operator==(const RepoEntry&) const = default;
};

struct ProjectMember {
    std::string path;
    MemberOrigin origin = MemberOrigin::hand;
    bool operator==(const ProjectMember&) const = default;
};

// One row of `projects` with its members in member order (folder members by
// path, then hand members by position).
struct Project {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> folder;  // set for a folder project
    std::vector<ProjectMember> members;
    bool pinned = false;
    std::optional<std::int64_t> opened_at;
    std::optional<std::string> last_repository;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    ProjectKind kind() const { return folder ? ProjectKind::folder : ProjectKind::list; }
    bool operator==(const Project&) const = default;
};

}  // namespace repo_index
