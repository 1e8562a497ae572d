/*
 * Builds the arguments of a git fetch and runs it through run_sync, with a log span open for the
 * length of the call.
 */
#include "git_core/remotes/fetch.hpp"

#include "platform/log.hpp"

namespace git_core::remotes {

cli::Args fetch_args(const std::optional<std::string>& remote, bool prune) {
    cli::Args args{"fetch", "--progress"};
    if (prune) args.emplace_back("--prune");
    if (remote) {
        // Ends the options, so that a remote beginning with a dash is not read as one. Pruning
        // without a remote gives "fetch --progress --prune --all".
        args.emplace_back("--");
        args.push_back(*remote);
    } else {
        args.emplace_back("--all");
    }
    return args;
}

Result<std::vector<std::string>> fetch(const cli::GitProgram& git, const Repository& repo,
                                       const std::optional<std::string>& remote, bool prune, cli::Prompts prompts,
                                       cli::ProgressReceiver progress, const cli::CancelFlag& cancel) {
    platform::log::Span span(
        "git_core::git2_engine::remotes", "fetch",
        {{"remote", optional_debug(remote)}, {"prune", prune}, {"prompts", cli::prompts_text(prompts)}});
    return run_sync(git, repo, fetch_args(remote, prune), prompts, std::move(progress), cancel);
}

}  // namespace git_core::remotes
