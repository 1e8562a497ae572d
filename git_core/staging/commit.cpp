#include "git_core/staging/commit.hpp"

#include "git_core/cli/path_list.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"

namespace git_core::staging {

namespace {
constexpr std::string_view kTarget = "git_core::git2_engine::staging";
}

cli::Args commit_args(CommitFlags flags) {
    // "whitespace" clean-up keeps lines starting with "#": the message is the user's.
    cli::Args args{"commit", "-q", "--cleanup=whitespace", "-F", "-"};
    if (flags.amend) args.push_back("--amend");
    if (flags.signoff) args.push_back("--signoff");
    return args;
}

Result<std::string> commit(const cli::GitProgram& git, const Repository& repo, std::string_view message,
                           CommitFlags flags, const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "commit", {{"amend", flags.amend}, {"signoff", flags.signoff}});
    cli::Args args = commit_args(flags);
    auto committed = cli::run_git_with_input(git, repo.root(), args, std::string(message), cancel);
    if (!committed) return fail(std::move(committed.error()));
    if (auto judged = cli::finish_with_input(args, std::move(*committed)); !judged)
        return fail(std::move(judged.error()));

    // The commit is made (a write marked before git started): its id is read
    // to the end whatever the deadline.
    const cli::ReadCancelFlag never{false};
    const cli::Args read_head{"rev-parse", "HEAD"};
    auto head = cli::read_run([&] { return cli::run_git_cancellable(git, repo.root(), read_head, never); });
    if (!head) return fail(std::move(head.error()));
    auto judged = cli::finish_with_input(read_head, std::move(*head));
    if (!judged) return fail(std::move(judged.error()));
    return std::string(trim(lossy_utf8(judged->out)));
}

}  // namespace git_core::staging
