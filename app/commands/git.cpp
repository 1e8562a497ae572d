// detect_git and set_git_executable: find a working git, or test and store
// the one the user named. The choice lives in AppState's git program slot.
#include "app/commands/dispatcher.hpp"
#include "app/commands/git_json.hpp"
#include "app/commands/groups.hpp"
#include "app/ops.hpp"
#include "git_core/cli/discovery.hpp"
#include "platform/log.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::git";
// Counted in characters after trimming, not in bytes; exactly 4096 still passes.
constexpr std::size_t kMaxProgramChars = 4096;

// GitInfo as the page reads it; a path that is not UTF-8 cannot be written.
void answer(const Reply& reply, ops::Outcome<git_core::cli::GitInfo> out) {
    if (!out) return reply.error(out.error());
    // JSON text must be UTF-8, while a path on disk may hold other bytes, so this check has to
    // come before to_json.
    if (!text::is_valid_utf8(out->path)) return reply.args_error(ArgError{"path contains invalid UTF-8 characters"});
    reply.ok(to_json(*out));
}

void detect_git(Call& call) {
    auto op_id = call.args().string("opId");
    if (!op_id) return call.reply().args_error(op_id.error());
    platform::log::Span span(kTarget, "detect_git", {{"op_id", *op_id}});
    // The work captures the shared state, not the call, which keeps the git program slot alive
    // until the search has ended.
    ops::run_cancellable(
        call.shared_state(), *op_id, ops::kReadDeadline,
        [state = call.shared_state()](CancelHandle cancel) {
            return git_core::cli::detect_git(state->git_program, *cancel);
        },
        [reply = call.reply()](ops::Outcome<git_core::cli::GitInfo> out) { answer(reply, std::move(out)); });
}

// The trimmed program, nothing for a blank setting, or the broken rule.
CommandResult<std::optional<std::string>> program_argument(std::string_view path) {
    // Three results: an error for a broken rule, an empty optional for a blank setting, otherwise
    // the trimmed text. "  /usr/bin/git " gives "/usr/bin/git", and "   " gives the empty
    // optional.
    std::string_view trimmed = text::trim(path);
    if (trimmed.empty()) return std::optional<std::string>();
    if (text::char_count(trimmed) > kMaxProgramChars)
        return fail(CommandError::invalid_argument("path", fmt::format("longer than {} characters", kMaxProgramChars)));
    // Checked after trimming, so blanks before the dash do not hide it; such a name would read as
    // an option on a command line.
    if (trimmed.front() == '-') return fail(CommandError::invalid_argument("path", "starts with a dash"));
    return std::optional<std::string>(std::string(trimmed));
}

void set_git_executable(Call& call) {
    auto path = call.args().string("path");
    if (!path) return call.reply().args_error(path.error());
    auto op_id = call.args().string("opId");
    if (!op_id) return call.reply().args_error(op_id.error());
    platform::log::Span span(kTarget, "set_git_executable",
                             {{"path", nlohmann::json(*path).dump()}, {"op_id", *op_id}});
    // Checked before run_cancellable, so a broken rule is answered at once and no operation is
    // begun for it.
    auto program = program_argument(*path);
    if (!program) return call.reply().error(program.error());
    // `program` may be an empty optional here: a blank setting is passed on to the engine and is
    // not an error. The answer takes the same form as detect_git's, through the shared answer
    // function.
    ops::run_cancellable(
        call.shared_state(), *op_id, ops::kReadDeadline,
        [state = call.shared_state(), program = std::move(*program)](CancelHandle cancel) {
            return git_core::cli::set_git_executable(state->git_program, program, *cancel);
        },
        [reply = call.reply()](ops::Outcome<git_core::cli::GitInfo> out) { answer(reply, std::move(out)); });
}

}  // namespace

void register_git(Dispatcher& d) {
    d.add("detect_git", detect_git);
    d.add("set_git_executable", set_git_executable);
}

}  // namespace app::commands
