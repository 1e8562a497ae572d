// Push one branch or one tag, delete one on a remote, or push by the
// repository's own settings when nothing is named.
#pragma once

#include "git_core/remotes/sync_run.hpp"

namespace git_core::remotes {

struct PushRequest {
    std::optional<std::string> remote;
    std::optional<std::string> branch;
    std::optional<std::string> tag;
    bool remove = false;  // delete the named branch or tag on the remote
    bool set_upstream = false;
    bool force_with_lease = false;
};

// PushRequest { remote: .., branch: .., tag: .., delete: .., set_upstream: .., force_with_lease: .. }
std::string push_request_debug(const PushRequest& request);

// The engine's own refusal of a request that no git command line fits (a
// forcing "+", a branch or tag without a remote, ...); nothing when it fits.
std::optional<std::string> push_refusal(const PushRequest& request);

// The command line: a deleted branch always goes with the lease, so a remote
// branch that moved since the last fetch is not deleted; a forced push adds
// the check that the remote-tracking tip is part of the local branch.
cli::Args push_args(const PushRequest& request);

// Answers git's summary lines.
Result<std::vector<std::string>> push(const cli::GitProgram& git, const Repository& repo, const PushRequest& request,
                                      cli::Prompts prompts, cli::ProgressReceiver progress,
                                      const cli::CancelFlag& cancel);

}  // namespace git_core::remotes
