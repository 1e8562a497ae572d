// stash_push, stash_drop, stash_apply, stash_pop. The page names a stash by
// its commit hash; the engine looks its position up again at every call.
// Every command changes the repository, so none can be cancelled from the page.
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/history_json.hpp"
#include "app/commands/stash_args.hpp"
#include "app/ops.hpp"
#include "app/validate.hpp"
#include "git_core/stash/apply.hpp"
#include "git_core/stash/drop.hpp"
#include "git_core/stash/pop.hpp"
#include "git_core/stash/push.hpp"
#include "platform/log.hpp"
#include "text/char_class.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::stash";
// Counted in code points, not bytes.
constexpr std::size_t kMaxMessageChars = 10000;
constexpr auto kDropDeadline = std::chrono::seconds(30);

namespace stash = git_core::stash;
using git_core::history::OperationOutcome;

// A line feed is let through so that a message can have several lines.
bool is_refused_control(char32_t c) { return c != U'\n' && text::is_control(c); }

// Tests in a fixed order and names the first rule broken. The blank test has to stay first,
// because front() further down needs at least one character.
Check check_message(std::string_view message) {
    auto fail_with = [](std::string rule) { return std::unexpected(CommandError::invalid_argument("message", rule)); };
    if (text::is_blank(message)) return fail_with("blank");
    // Decoded so that the limit counts characters: 10000 two-byte letters take 20000 bytes and
    // still pass.
    std::u32string chars = text::code_points(message);
    if (chars.size() > kMaxMessageChars) return fail_with(fmt::format("longer than {} characters", kMaxMessageChars));
    // Looks at the first character alone: "-x" is refused, "fix -x" is not.
    if (chars.front() == U'-') return fail_with("starts with a dash");
    if (std::ranges::any_of(chars, is_refused_control)) return fail_with("a control character");
    return {};
}

// Message and paths are both optional. A message left out is not checked, but one that is present
// and blank is refused; an empty path list skips the path check.
Check check_push_request(const stash::PushRequest& request) {
    if (request.message)
        if (auto ok = check_message(*request.message); !ok) return ok;
    if (!request.paths.empty()) return validate_repo_paths("paths", request.paths);
    return {};
}

// Shared by apply and pop, whose engines both return an OperationOutcome; the runner calls it with
// the finished outcome.
void answer_outcome(const Reply& reply, ops::Outcome<OperationOutcome> out) {
    reply.outcome(std::move(out), [](const OperationOutcome& o) { return to_json(o); });
}

void stash_push(Call& call) {
    auto args = call.args().common(Arg{"request", read_stash_push});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, request] = *args;
    // Logs the number of paths but not the message. It reads from the request, so it must come
    // before the move into the task.
    platform::log::Span span(kTarget, "stash_push",
                             {{"repo", common.repo},
                              {"op_id", common.op_id},
                              {"untracked", request.include_untracked},
                              {"paths", request.paths.size()}});
    if (auto ok = check_push_request(request); !ok) return call.reply().error(ok.error());
    // The task owns the request. The engine's bool goes to the page as a JSON true or false.
    run_changing_on(
        call, common, ops::kChangeDeadline,
        [request = std::move(request)](const auto& git, const auto& repo, const auto& cancel) {
            return stash::stash_push(git, repo, request, cancel);
        },
        [](const Reply& reply, ops::Outcome<bool> out) {
            reply.outcome(std::move(out), [](bool made) { return shell::Json(made); });
        },
        StopDetail::none);
}

// Holds its own strings, so it stays valid after the reader's tuple is gone.
struct StashArgs {
    CommonArgs common;
    std::string stash;
};

// repo, stash and opId; nothing when the call was answered with the reader's rejection.
std::optional<StashArgs> read_stash_args(Call& call) {
    auto args = call.args().common(Arg{"stash", read::string});
    // The comma answers the call first and then yields nullopt. A caller that gets nothing must
    // just return, or the call would be answered twice.
    if (!args) return call.reply().args_error(args.error()), std::nullopt;
    auto& [common, hash] = *args;
    return StashArgs{std::move(common), std::move(hash)};
}

void stash_drop(Call& call) {
    auto args = read_stash_args(call);
    if (!args) return;
    platform::log::Span span(kTarget, "stash_drop",
                             {{"repo", args->common.repo}, {"op_id", args->common.op_id}, {"stash", args->stash}});
    // Checks the form of the hash before the runner is involved; a malformed one is answered here
    // and the engine is not called.
    if (auto ok = validate_full_hash("stash", args->stash); !ok) return call.reply().error(ok.error());
    run_changing_on(
        call, args->common, kDropDeadline,
        [hash = args->stash](const auto& git, const auto& repo, const auto& cancel) {
            return stash::stash_drop(git, repo, hash, cancel);
        },
        answer_null, StopDetail::none);
}

// Apply and pop share their frame; `engine` is the one that runs.
template <class Engine>
void apply_like(Call& call, std::string_view name, Engine engine) {
    // An empty result means the rejection has already been sent.
    auto args = read_stash_args(call);
    if (!args) return;
    platform::log::Span span(kTarget, name,
                             {{"repo", args->common.repo}, {"stash", args->stash}, {"op_id", args->common.op_id}});
    if (auto ok = validate_full_hash("stash", args->stash); !ok) return call.reply().error(ok.error());
    // Differs from stash_drop in its deadline and its answer: the page gets the operation's
    // outcome as JSON instead of null. The task holds copies of the hash and of `engine`.
    run_changing_on(
        call, args->common, ops::kChangeDeadline,
        [hash = args->stash, engine](const auto& git, const auto& repo, const auto& cancel) {
            return engine(git, repo, hash, cancel);
        },
        answer_outcome, StopDetail::none);
}

// The name given here goes to the log span; the engine function decides what is done to the
// repository.
void stash_apply(Call& call) { apply_like(call, "stash_apply", stash::stash_apply); }
void stash_pop(Call& call) { apply_like(call, "stash_pop", stash::stash_pop); }

}  // namespace

// The names must match those the page calls. Apply and pop are registered through their thin
// wrappers, since a handler takes the call alone.
void register_stash(Dispatcher& d) {
    d.add("stash_push", stash_push);
    d.add("stash_drop", stash_drop);
    d.add("stash_apply", stash_apply);
    d.add("stash_pop", stash_pop);
}

}  // namespace app::commands
