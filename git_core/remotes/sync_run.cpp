#include "git_core/remotes/sync_run.hpp"

#include "git_core/cli/streaming.hpp"
#include "git_core/text.hpp"

#include <fmt/format.h>

namespace git_core::remotes {

namespace {

// git's "fd::" transport waits for descriptors that nobody hands it, and
// "ext::" runs a command named in the URL: git refuses both at once, however
// the URL was reached (configuration, insteadOf, pushurl), instead of hanging
// until the deadline or running what a remote's URL says.
cli::Args with_transports_refused(const cli::Args& args) {
    cli::Args out{"-c", "protocol.fd.allow=never", "-c", "protocol.ext.allow=never"};
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

}  // namespace

Result<std::vector<std::string>> run_sync(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                                          cli::Prompts prompts, cli::ProgressReceiver progress,
                                          const cli::CancelFlag& cancel) {
    auto run = cli::run_git_streaming(git, repo.root(), with_transports_refused(args), prompts, std::move(progress),
                                      cancel);
    if (!run) return fail(std::move(run.error()));
    if (run->status == 0) return std::move(run->lines);
    return fail(
        cli::failure(cli::GitOutput{std::move(run->out), std::move(run->err), run->status, std::nullopt}, args));
}

std::string forcing_refusal(std::string_view name) {
    return fmt::format("a branch or a tag to fetch or push cannot start with '+' ({}): it would force the update",
                       name);
}

std::string optional_debug(const std::optional<std::string>& value) {
    return value ? fmt::format("Some({})", text::quote_literal(*value)) : std::string("None");
}

}  // namespace git_core::remotes
