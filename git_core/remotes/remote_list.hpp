// The remotes of a repository as `git remote -v` prints them, each with the
// time of the last fetch that brought it (FETCH_HEAD's modification time).
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::remotes {

struct RemoteInfo {
    std::string name;
    std::string fetch_url;  // "" when git printed no fetch line
    std::string push_url;   // the fetch URL when git printed no (or an empty) push line
    std::optional<std::int64_t> fetched_at;
    bool operator==(const RemoteInfo&) const = default;
};

// Reads `git remote -v` output: remotes in the order of their first line; a
// later line of the same kind wins; a URL may hold spaces (the kind is the
// text after the last one).
std::vector<RemoteInfo> parse_remote_lines(std::string_view output);

// The fetch URL as FETCH_HEAD ends its lines: no trailing "/", no ".git", no
// user information.
std::string normalised_fetch_url(std::string_view url);

// Sets `fetched_at` on every remote whose normalised fetch URL ends a line of
// FETCH_HEAD (the text after its last " of ").
void match_fetch_head(std::vector<RemoteInfo>& remotes, std::string_view fetch_head, std::int64_t modified);

Result<std::vector<RemoteInfo>> remotes(const cli::GitProgram& git, const Repository& repo,
                                        const cli::ReadCancelFlag& cancel);

}  // namespace git_core::remotes
