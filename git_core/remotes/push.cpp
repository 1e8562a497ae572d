/*
 * Checks a push request, turns it into a git command line and runs it. push records a span, lets
 * push_refusal stop a request that fits no command line, then hands push_args' result to run_sync,
 * which returns git's summary lines or its failure. push_args checks nothing itself, so
 * push_refusal has to come first.
 */
#include "git_core/remotes/push.hpp"

#include "platform/log.hpp"

#include <fmt/format.h>

namespace git_core::remotes {

std::string push_request_debug(const PushRequest& r) {
    return fmt::format(
        "PushRequest {{ remote: {}, branch: {}, tag: {}, delete: {}, set_upstream: {}, force_with_lease: {} }}",
        optional_debug(r.remote), optional_debug(r.branch), optional_debug(r.tag), r.remove, r.set_upstream,
        r.force_with_lease);
}

// The order matters: a leading '+' is refused before the remote is looked at, and the last test
// can assume a remote was named.
std::optional<std::string> push_refusal(const PushRequest& r) {
    if (r.branch && r.branch->starts_with('+')) return forcing_refusal(*r.branch);
    if (r.tag && r.tag->starts_with('+')) return forcing_refusal(*r.tag);
    if (!r.remote && (r.branch || r.tag || r.remove))
        return std::string("a branch or a tag to push, or a ref to delete, names its remote");
    // Without this, "--delete" would reach git with no ref to delete.
    if (r.remove && !r.branch && !r.tag) return std::string("a delete on a remote names a branch or a tag");
    if (r.branch && r.tag) return std::string("a push names a branch or a tag, not both");
    return std::nullopt;
}

// A branch or tag without a remote would be dropped silently here, and of a branch and a tag only
// the branch would be pushed.
cli::Args push_args(const PushRequest& r) {
    cli::Args args{"push", "--progress"};
    if (r.remove) args.emplace_back("--delete");
    // Overrides a configured push.followTags, so that no other tag travels along with the one
    // named or with a delete.
    if (r.remove || r.tag) args.emplace_back("--no-follow-tags");
    if (r.set_upstream) args.emplace_back("--set-upstream");
    if ((r.branch && r.remove) || r.force_with_lease) args.emplace_back("--force-with-lease");
    // The lease alone holds against whatever the last fetch wrote, a background
    // one included; a forced push must also hold the fetched tip in the
    // branch's own history, or a colleague's commit it never saw is dropped.
    if (r.force_with_lease) args.emplace_back("--force-if-includes");
    if (r.remote) {
        args.emplace_back("--");
        args.push_back(*r.remote);
        // The full ref name settles which is meant when a branch and a tag share a name: branch
        // "v1" becomes "refs/heads/v1".
        if (r.branch) args.push_back("refs/heads/" + *r.branch);
        else if (r.tag) args.push_back("refs/tags/" + *r.tag);
    }
    return args;
}

Result<std::vector<std::string>> push(const cli::GitProgram& git, const Repository& repo, const PushRequest& request,
                                      cli::Prompts prompts, cli::ProgressReceiver progress,
                                      const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::remotes", "push",
                             {{"remote", optional_debug(request.remote)},
                              {"branch", optional_debug(request.branch)},
                              {"tag", optional_debug(request.tag)},
                              {"delete", request.remove},
                              {"set_upstream", request.set_upstream},
                              {"lease", request.force_with_lease},
                              {"prompts", cli::prompts_text(prompts)}});
    if (auto refusal = push_refusal(request)) return fail(EngineError::other(std::move(*refusal)));
    return run_sync(git, repo, push_args(request), prompts, std::move(progress), cancel);
}

}  // namespace git_core::remotes
