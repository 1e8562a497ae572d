// The conflict list: every unmerged path of the index with the kind of
// conflict that git's two status letters give it, sorted by path bytes.
#pragma once

#include "git_core/cli/runner.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::sides {

enum class ConflictKind : std::uint8_t {
    both_modified,
    both_added,
    both_deleted,
    deleted_by_us,
    deleted_by_them,
    added_by_us,
    added_by_them,
};

struct Conflict {
    std::string path;  // repository-relative, lossy UTF-8
    ConflictKind kind;
    bool operator==(const Conflict&) const = default;
};

// The kind of the status letters XY ("UU", "DU", ...); nothing for a pair
// that is no conflict.
std::optional<ConflictKind> conflict_kind_from_letters(std::string_view xy);
// "both-modified", "deleted-by-us", ...
std::string_view conflict_kind_name(ConflictKind kind);

// The "u" records of `git status --porcelain=v2 -z` output, sorted stably by
// path bytes; records that do not parse are skipped.
std::vector<Conflict> parse_conflicts(std::string_view porcelain);

// Runs git's status in `root` (no repository lock) and parses it; git's
// failure, start failure or cancellation is the answer.
Result<std::vector<Conflict>> conflict_list(const cli::GitProgram& git, const std::filesystem::path& root,
                                            const cli::ReadCancelFlag& cancel);

}  // namespace git_core::sides
