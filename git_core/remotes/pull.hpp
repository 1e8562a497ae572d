// Pull: fetch, read what FETCH_HEAD marks for merging, then merge it or
// rebase the current branch onto it from its fork point, the reflog naming
// "pull". Once the fetch is over a cancel no longer stops the pull, so a
// merge or rebase is never left half done by a cancel. `deadline` is a flag
// the deadline sets, and the program's end too until the merge or rebase
// has begun (its git run is a write); git is then stopped so that it
// removes its locks.
#pragma once

#include "git_core/history/outcome.hpp"
#include "git_core/remotes/sync_run.hpp"

namespace git_core::remotes {

struct PullRequest {
    std::optional<std::string> remote;  // none: git chooses
    std::optional<std::string> branch;  // a branch on the remote; only with a remote
    bool rebase = false;
    bool ff_only = false;
};

// PullRequest { remote: .., branch: .., rebase: .., ff_only: .. }
std::string pull_request_debug(const PullRequest& request);

// "fetch", "--progress", then "--", the remote and the branch as given.
cli::Args pull_fetch_args(const PullRequest& request);

// The branch the pull expected among the fetched heads: the named one, or
// the current branch's configured merge ref; none when neither is known.
std::optional<std::string> merge_ref(const Repository& repo, const PullRequest& request);

// child_env(prompts), then GIT_REFLOG_ACTION "pull".
cli::EnvPairs pull_env(cli::Prompts prompts);

// The configured pull.ff; none when it is not set.
Result<std::optional<std::string>> pull_ff(const Repository& repo);

// The merge's command line: "--ff-only --no-autostash" for a fast-forward-only
// pull, else by pull.ff as git reads it ("only", a false boolean, any other
// value), then FETCH_HEAD.
cli::Args pull_merge_args(bool ff_only, const std::optional<std::string>& pull_ff);

// `git merge-base --fork-point` of the upstream and HEAD; none when there is
// no upstream, it does not exist, or git finds no fork point.
Result<std::optional<std::string>> fork_point(const cli::GitProgram& git, const Repository& repo,
                                              const PullRequest& request, const cli::ReadCancelFlag& cancel);

Result<history::OperationOutcome> pull(const cli::GitProgram& git, const Repository& repo, const PullRequest& request,
                                       cli::Prompts prompts, cli::ProgressReceiver progress,
                                       const cli::CancelFlag& cancel, const cli::CancelFlag& deadline);

}  // namespace git_core::remotes
