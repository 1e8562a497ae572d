// The trial merge of gone branches: one `git merge-tree --stdin` merges every
// gone tip into every base in memory, with a throw-away object folder as git's
// object directory and the repository's objects as its alternates, so the
// repository's own object store is never written. What git answers within
// the budget counts; the rest stays unanswered.
#pragma once

#include "git_core/cli/runner.hpp"
#include "platform/threads.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace git_core::cleanup {

struct CleanupBase {
    std::string tip;   // commit id as listed
    std::string tree;  // that commit's tree id
};

struct MergeCheckInput {
    std::filesystem::path root;
    std::filesystem::path common_dir;
    std::vector<CleanupBase> bases;        // main's tip first
    std::vector<std::string> driver_keys;  // "merge.<name>.driver" entries of the configuration
    std::vector<std::string> tips;         // distinct gone tips
    // Takes the thread that retries removing the check's folder, if one is needed.
    std::shared_ptr<platform::ThreadKeeper> keeper = std::make_shared<platform::ThreadKeeper>();
};

struct MergeCheckAnswer {
    std::unordered_set<std::string> answered;  // every merge of the tip answered
    std::unordered_set<std::string> applied;   // some base's merge clean with that base's own tree
};

struct MergeTreeAnswer {
    bool clean = false;
    std::string tree;
};

inline constexpr std::chrono::seconds kMergeCheckBudget{3};

Result<MergeCheckAnswer> merge_check(const cli::GitProgram& git, const MergeCheckInput& input,
                                     const cli::ReadCancelFlag& cancel,
                                     std::chrono::nanoseconds budget = kMergeCheckBudget);

// Custom and union merge drivers end as conflicts instead of running.
cli::Args merge_check_args(const std::vector<std::string>& driver_keys);
// One entry of GIT_ALTERNATE_OBJECT_DIRECTORIES: quoted as git unquotes it
// when it holds the separator ":" or begins with a double quote.
std::string alternates_entry(std::string_view path);
// The complete records of git's output; a record cut off by the budget does not count.
std::vector<MergeTreeAnswer> read_answers(std::string_view out);
// The answer sets for `tips` from the answers, k = bases.size() per tip.
MergeCheckAnswer answer_sets(const std::vector<CleanupBase>& bases, const std::vector<std::string>& tips,
                             const std::vector<MergeTreeAnswer>& answers);

}  // namespace git_core::cleanup
