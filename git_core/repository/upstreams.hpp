// The upstream table: "refs/heads/<branch>" -> the full name of the
// reference it follows, from the branch sections and the remotes' refspecs.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/errors.hpp"
#include "git_core/libgit2/handles.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct git_config;
struct git_repository;

namespace git_core {

using UpstreamTable = std::unordered_map<std::string, std::string>;
// Read from one config snapshot without libgit2's regular expressions
// (git_remote_lookup matches every config entry against one); the walk's
// "local" scope and the reference listing use it.
Result<UpstreamTable> upstream_table(git_repository* repo, const cli::ReadCancelFlag& cancel);
Result<std::optional<std::string>> config_string(git_config* snapshot, const std::string& key);
// A configured remote's fetch refspecs, in configuration order.
struct FetchSpecs {
    std::vector<git2::Refspec> specs;
};
// The remote-tracking reference the first matching fetch refspec maps `merge` to.
Result<std::optional<std::string>> tracking_ref(const FetchSpecs& remote, const std::string& merge);

}  // namespace git_core
