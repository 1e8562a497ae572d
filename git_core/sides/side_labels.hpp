// The pieces the operation sides are told from: state files, ids, reference
// checks and labels. Every function takes the libgit2 repository whose lock
// the caller holds.
#pragma once

#include "git_core/sides/operation_sides.hpp"

#include <git2/oid.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct git_repository;

namespace git_core::sides {

using SidesResult = Result<std::optional<OperationSides>>;

// The file's first 64 KiB as lossy UTF-8, split at line feeds, trailing
// white space removed, empty lines dropped; nothing when it cannot be read.
std::vector<std::string> read_lines(const std::filesystem::path& file);
// The id of 40 or 64 hexadecimal digits on the first line.
std::optional<git_oid> read_head_id(const std::filesystem::path& file);
// Whether the reference exists and peels to the commit `id`.
bool ref_points_at(git_repository* repo, const std::string& full_name, const git_oid& id);
SideLabel ref_label(std::string name);
SideLabel commit_label(git_repository* repo, const git_oid& id, bool before);
// HEAD's branch name, or its commit when detached.
Result<SideLabel> head_label(git_repository* repo);
// The name quoted after `prefix` and the text after its closing quote (a
// quote followed by a space or the end of the line).
std::optional<std::pair<std::string, std::string>> quoted_name(std::string_view line, std::string_view prefix);
// The URL as a merge message shows it: no user part, no trailing "/" or ".git".
std::string normalise_remote_url(std::string_view url);

std::filesystem::path git_dir(git_repository* repo);

SidesResult merge_sides(git_repository* repo);
SidesResult pick_sides(git_repository* repo, std::string_view file, bool before);
SidesResult rebase_sides(git_repository* repo);

}  // namespace git_core::sides
