// commit and commit_context: the commit box's two commands. The commit runs
// git and cannot be cancelled from the page; the context only reads.
#include "app/commands/commit_args.hpp"
#include "app/commands/commit_json.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/ops.hpp"
#include "app/validate.hpp"
#include "git_core/staging/commit.hpp"
#include "git_core/staging/commit_context.hpp"
#include "platform/log.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::staging";
// Counted in characters, not bytes: a message of exactly 100000 passes and one of 100001 is
// refused.
constexpr std::size_t kMaxMessageChars = 100000;

namespace staging = git_core::staging;

// The length limit, then a line that is not blank. Every line is blank
// exactly when the whole text is, line ends being white space themselves.
Check check_message(std::string_view message) {
    // The length is tested first, so a message that is both too long and blank is answered with
    // the length error.
    if (text::char_count(message) > kMaxMessageChars)
        return std::unexpected(
            CommandError::invalid_argument("message", fmt::format("longer than {} characters", kMaxMessageChars)));
    if (text::is_blank(message)) return std::unexpected(CommandError::invalid_argument("message", "no subject"));
    return {};
}

// The reply goes out in one of three ways: at once for arguments that cannot be read, at once for
// a message check_message refuses, or from the last lambda with the hash of the new commit or the
// failure.
void commit(Call& call) {
    auto args = call.args().common(Arg{"request", read_commit_request});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, request] = *args;
    // The span records the two flags but not the message text. It has to read the request before
    // the lambda below moves it away.
    platform::log::Span span(kTarget, "commit",
                             {{"repo", common.repo},
                              {"op_id", common.op_id},
                              {"amend", request.flags.amend},
                              {"signoff", request.flags.signoff}});
    // Refused here, ahead of run_changing_on, so a bad message never reaches git.
    if (auto ok = check_message(request.message); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [request = std::move(request)](const auto& git, const auto& repo, const auto& cancel) {
            return staging::commit(git, repo, request.message, request.flags, cancel);
        },
        [](const Reply& reply, ops::Outcome<std::string> out) { reply.outcome(std::move(out), commit_made_json); },
        StopDetail::none);
}

void commit_context(Call& call) {
    auto common = call.args().common();
    if (!common) return call.reply().args_error(common.error());
    platform::log::Span span(kTarget, "commit_context", {{"repo", common->repo}, {"op_id", common->op_id}});
    run_cancellable_on(
        call, *common, ops::kReadDeadline,
        [](const auto& git, const auto& repo, const auto& cancel) {
            return staging::commit_context(git, repo, cancel);
        },
        [](const Reply& reply, ops::Outcome<staging::CommitContext> out) {
            reply.outcome(std::move(out), [](const staging::CommitContext& c) { return to_json(c); });
        });
}

}  // namespace

// The page calls the commands by these strings, so changing one breaks its callers, while the
// function names are free to change.
void register_commit(Dispatcher& d) {
    d.add("commit", commit);
    d.add("commit_context", commit_context);
}

}  // namespace app::commands
