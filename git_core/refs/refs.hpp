// The reference listing: every local branch, remote-tracking branch and tag,
// the stash entries and HEAD, with upstreams and ahead/behind counts.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/walk/raw_commits.hpp"
#include "git_core/walk/ref_files.hpp"
#include "git_core/walk/side_walk.hpp"
#include "git_core/errors.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/objects/oid_map.hpp"
#include "git_core/repository/upstreams.hpp"

#include <git2/oid.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct git_reference;
struct git_config;

namespace git_core::refs {

enum class RefKind : std::uint8_t { local_branch, remote_branch, tag, stash, head };
std::string_view ref_kind_name(RefKind kind);

struct Ref {
    std::string name;
    std::string full_name;
    RefKind kind = RefKind::local_branch;
    std::string target;  // 40 hex digits; an annotated tag's peeled object
    bool is_current = false;
    std::optional<std::string> upstream;
    std::optional<std::uint32_t> ahead;
    std::optional<std::uint32_t> behind;
    std::optional<std::string> worktree;
    std::optional<std::string> message;
    std::optional<std::int64_t> committed_at;
};

// --- reference targets ---
struct RefTarget {
    git_oid target;
    std::optional<std::int64_t> committed_at;
    std::optional<std::string> message;
};
// Nothing when the reference leads nowhere or its object is missing (warned).
Result<std::optional<RefTarget>> ref_target(git_repository* repo, git_reference* ref);
// What `id`, the target of `ref_name`, leads to: a tag's message and peeled
// object, a commit's time; nothing when its object is missing (warned).
Result<std::optional<RefTarget>> read_target(git_repository* repo, const git_oid* id, std::string_view ref_name);
// The targets of direct references by id: a commit read by the walk's own
// reader and its answer kept for the next reference on it (many tags and
// branches share their commits); anything else through ref_target's reading.
class TargetCache {
public:
    // `shared`: the repository's mappings, so that a listing after the first
    // reads the packs in place rather than block by block again.
    TargetCache(git_repository* repo, objects::MappedFiles* shared) : repo_(repo), raw_(repo, shared) {}
    // The target of the direct reference `ref_name` on `id`.
    Result<std::optional<RefTarget>> target(const git_oid& id, std::string_view ref_name);

private:
    git_repository* repo_;
    walk::RawObjects raw_;
    objects::OidIndex known_ids_;
    std::vector<std::optional<RefTarget>> known_;  // by the number of the id
    std::vector<git_oid> parents_;
};

// --- branch tracking counts ---
struct TrackingJob {
    std::string full_name;
    std::size_t position = 0;
    git_oid target;
};
struct TrackingResult {
    std::optional<std::string> upstream;
    std::optional<std::uint32_t> ahead;
    std::optional<std::uint32_t> behind;
};
// Up to this many tracked branches are counted on the calling thread.
inline constexpr std::size_t kInlineTracking = 15;
inline constexpr unsigned kMaxTrackingThreads = 8;
// `files`, the references already read, gives the upstreams' targets where it can;
// `shared`, the repository's mappings, are read through.
Result<std::vector<TrackingResult>> track_branches(git_repository* repo, const std::vector<TrackingJob>& jobs,
                                                   const cli::ReadCancelFlag& cancel, const RefFiles* files = nullptr,
                                                   objects::MappedFiles* shared = nullptr);
// Counted by `walker`, which walks on `repo`.
Result<TrackingResult> track_branch(walk::SideWalker& walker, git_repository* repo, const std::string& upstream,
                                    const git_oid& local, const cli::ReadCancelFlag& cancel,
                                    const RefFiles* files = nullptr);
// The upstream's short name: without "refs/remotes/", else "refs/heads/".
std::string upstream_short_name(std::string_view full);

// --- the listing ---
Result<std::vector<Ref>> list(const Repository& repo, const cli::ReadCancelFlag& cancel);
// The same rows handed to `row` one by one in their order, none kept;
// `expect` first hears how many rows may come, at most about.
Result<void> list_each(const Repository& repo, const cli::ReadCancelFlag& cancel, const std::function<void(Ref&&)>& row,
                       const std::function<void(std::size_t)>& expect = {});
Result<std::vector<Ref>> stash_rows(git_repository* repo, const cli::ReadCancelFlag& cancel,
                                    const RefFiles* files = nullptr);
Result<std::optional<Ref>> head_row(git_repository* repo, const RefFiles* files = nullptr);

// `git merge-base`'s answer for two revision texts (walk/merge_bases.hpp).
Result<std::string> merge_base(const Repository& repo, std::string_view a, std::string_view b,
                               const cli::ReadCancelFlag& cancel);

}  // namespace git_core::refs
