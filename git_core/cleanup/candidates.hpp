// The local branches that could be deleted, each with one reason: merged
// into main, never committed on, or with an upstream gone from its remote
// (then tried against main by the trial merge). Branches in use never appear.
#pragma once

#include "git_core/cleanup/merge_check.hpp"
#include "git_core/repository/repository.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::cleanup {

enum class Reason { merged, no_commits, gone_applied, gone, gone_unchecked };
std::string_view reason_text(Reason r);

struct CleanupCandidate {
    std::string name;
    std::string tip;
    Reason reason = Reason::merged;
    std::optional<std::string> remote;
    std::optional<std::string> worktree;
};

struct CleanupCandidates {
    std::optional<std::string> main;
    std::vector<CleanupCandidate> candidates;  // by name, byte order
};

// One line of the reference listing.
struct RefRecord {
    std::string refname;
    std::string objectname;
    std::string upstream;
    std::string remotename;
    std::string symref;
    std::int64_t committerdate = 0;
};
std::vector<RefRecord> ref_records(std::string_view text);

// `budget` bounds the trial merge.
Result<CleanupCandidates> cleanup_candidates(const cli::GitProgram& git, const Repository& repo,
                                             const cli::ReadCancelFlag& cancel,
                                             std::chrono::nanoseconds budget = kMergeCheckBudget);

}  // namespace git_core::cleanup
