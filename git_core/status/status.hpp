// Working-tree status: git's porcelain v2 output turned into rows, with an
// in-process libgit2 listing for when git cannot be started at all.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/cli/program.hpp"
#include "git_core/change_kind.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/errors.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace git_core::status {

struct StatusOptions {
    bool include_ignored = false;
    bool include_untracked = false;
    bool renames = false;
};

struct StatusEntry {
    std::string path;
    std::optional<std::string> old_path{};
    std::optional<ChangeKind> staged{};
    std::optional<ChangeKind> unstaged{};
    bool untracked = false;
    bool ignored = false;
    bool conflicted = false;

    bool operator==(const StatusEntry&) const = default;
};

using KindPair = std::pair<std::optional<ChangeKind>, std::optional<ChangeKind>>;
// The staged and unstaged kinds of a two-letter status code.
KindPair decode_xy(std::string_view code);

// HEAD's commit must be readable; an unborn HEAD passes. Caller holds the lock.
Result<void> check_head_commit(git_repository* repo);

// git did not start; the caller may fall back.
struct NotStarted {};
using RunOutcome = std::variant<std::string, NotStarted>;

// One porcelain v2 status run: "--literal-pathspecs" and "--" plus paths only
// when paths are given.
Result<RunOutcome> run_porcelain(const cli::GitProgram& git, const Repository& repo,
                                 const std::vector<std::string>& options, const std::vector<std::string>& paths,
                                 const cli::ReadCancelFlag& cancel);

// The option arguments of the status command.
std::vector<std::string> option_args(const StatusOptions& options);
// Records in output order; "?" records kept only with `keep_untracked`.
std::vector<StatusEntry> parse_porcelain(std::string_view output, bool keep_untracked);
// By path bytes, tracked rows before untracked ones on equal paths; stable.
void sort_rows(std::vector<StatusEntry>& rows);
// Runs of one path folded into their first row.
void merge_rows(std::vector<StatusEntry>& rows);

// The status command's work: git's status, or libgit2's when git cannot start.
Result<std::vector<StatusEntry>> list(const cli::GitProgram& git, const Repository& repo, const StatusOptions& options,
                                      const cli::ReadCancelFlag& cancel);
Result<std::vector<StatusEntry>> list_libgit2(const Repository& repo, const StatusOptions& options,
                                              const cli::ReadCancelFlag& cancel);

}  // namespace git_core::status
