/*
 * Creates a branch by building a git command line and running it in the repository's root. Only a
 * tracked start under the remote prefix is checked through libgit2 first, and the lock taken for
 * that is released before git starts.
 */
#include "git_core/branches/branch_create.hpp"

#include "git_core/cli/plain.hpp"
#include "git_core/libgit2/handles.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

namespace git_core::branches {

namespace {

constexpr std::string_view kRemotePrefix = "refs/remotes/";

Result<void> check_tracked_remote(const Repository& repo, const std::string& start) {
    auto locked = repo.lock();
    git2::Buf remote;
    // Only success matters here; the remote's name is not used.
    if (git_branch_remote_name(&remote.b, locked.raw, start.c_str()) == 0) return {};
    return fail(EngineError::other(fmt::format("{} cannot be tracked: no remote, or more than one, fetches it ({})",
                                               start, git2::last_message())));
}

}  // namespace

// For name "x" and start "main" with tracking this gives "branch --track -- x main", or "switch -c
// x --track -- main". In the second form the name is the value of "-c", so it has to follow it
// directly.
cli::Args branch_create_args(const BranchCreate& request) {
    cli::Args args = request.checkout ? cli::Args{"switch", "-c", request.name} : cli::Args{"branch"};
    if (request.track) args.emplace_back("--track");
    args.emplace_back("--");
    if (!request.checkout) args.push_back(request.name);
    args.push_back(request.start);
    return args;
}

Result<void> branch_create(const cli::GitProgram& git, const Repository& repo, const BranchCreate& request,
                           const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "branch_create");
    if (request.track && request.start.starts_with(kRemotePrefix))
        if (auto ok = check_tracked_remote(repo, request.start); !ok) return ok;
    return cli::run_plain(git, repo.root(), branch_create_args(request), cancel);
}

}  // namespace git_core::branches
