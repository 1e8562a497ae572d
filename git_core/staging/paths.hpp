// Whole-path staging: stage, unstage and discard lists of paths. Every change
// goes through git; the paths travel on standard input as literal pathspecs,
// except for "clean", which takes them on its command line in batches.
#pragma once

#include "git_core/cli/program.hpp"
#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/errors.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::staging {

// The two git arguments that say what a path-list run does ("add", "-A").
struct VerbPair {
    std::string_view verb;
    std::string_view flag;
};

// A contiguous run of a path list: [first, first + count).
struct Batch {
    std::size_t first = 0;
    std::size_t count = 0;
    bool operator==(const Batch&) const = default;
};

// A clean batch holds at most this many bytes of paths, one separator each.
inline constexpr std::size_t kCleanBatchBytes = 16384;

// Cuts `paths` into batches in order; a path too long for any batch stands alone.
std::vector<Batch> clean_batches(const std::vector<std::string>& paths);

// git --literal-pathspecs VERB FLAG --pathspec-from-file=- --pathspec-file-nul
// in the repository root, the paths NUL-terminated on standard input. An
// empty list runs nothing.
Result<void> run_path_list(const cli::GitProgram& git, const Repository& repo, VerbPair verbs,
                           const std::vector<std::string>& paths, const cli::CancelFlag& cancel);

// The index takes each path's working-tree state (new, changed, deleted).
Result<void> stage_paths(const cli::GitProgram& git, const Repository& repo, const std::vector<std::string>& paths,
                         const cli::CancelFlag& cancel);
// Each path's index entry goes back to HEAD, or leaves the index on an
// unborn branch. The HEAD lookup runs even for an empty list.
Result<void> unstage_paths(const cli::GitProgram& git, const Repository& repo, const std::vector<std::string>& paths,
                           const cli::CancelFlag& cancel);
// Tracked files go back to their index version, then untracked files are
// deleted batch by batch; the first failure stops the rest.
Result<void> discard_paths(const cli::GitProgram& git, const Repository& repo, const std::vector<std::string>& tracked,
                           const std::vector<std::string>& untracked, const cli::CancelFlag& cancel);

}  // namespace git_core::staging
