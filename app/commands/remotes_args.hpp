// Readers and rules of the remote commands' arguments. A rule answers
// "ipc.invalid_argument" under the argument's key (a request's field by its
// own name) with the broken rule as detail.
#pragma once

#include "app/args.hpp"
#include "app/validate.hpp"
#include "git_core/remotes/pull.hpp"
#include "git_core/remotes/push.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace app::commands {

inline constexpr std::size_t kMaxRemoteUrlChars = 2048;

// An object (remote, branch, tag and delete may be left out; setUpstream and
// forceWithLease may not) or the six values in that order.
Read<git_core::remotes::PushRequest> read_push_request(const nlohmann::json& value);
// An object (remote, branch and ffOnly may be left out; rebase may not) or
// three or four values in the order remote, branch, rebase, ffOnly.
Read<git_core::remotes::PullRequest> read_pull_request(const nlohmann::json& value);

// Not blank, at most 2048 characters, no leading dash, no control character,
// not git's "fd::" or "ext::" transport.
Check validate_remote_url(std::string_view name, std::string_view url);
// The reference-name rule for a remote that is given.
Check validate_optional_remote(std::string_view name, const std::optional<std::string>& remote);
Check validate_push_request(const git_core::remotes::PushRequest& request);
Check validate_pull_request(const git_core::remotes::PullRequest& request);

}  // namespace app::commands
