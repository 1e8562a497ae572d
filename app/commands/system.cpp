// The four inline system commands: ping, app_info, cancel_operation and
// debug_emit_repo_changed. They run on the thread that delivers requests, so
// each stays short.
#include "app/commands/dispatcher.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/system_args.hpp"
#include "app/commands/system_json.hpp"
#include "app/ops.hpp"
#include "platform/log.hpp"

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::system";

// The argument is read before the span opens, so a request with a bad message is answered without
// a span.
void ping(Call& call) {
    auto message = call.args().string("message");
    if (!message) return call.reply().args_error(message.error());
    platform::log::Span span(kTarget, "ping", {{"message", *message}});
    call.reply().ok(to_json(Pong{*message, call.state().version}));
}

void app_info(Call& call) {
    platform::log::Span span(kTarget, "app_info");
    std::optional<std::filesystem::path> file = call.state().log_file();
    std::optional<std::filesystem::path> dir;
    // Without a log file, or with a bare name such as "app.log" that has no parent, the directory
    // stays unset instead of becoming an empty path.
    if (file && file->has_parent_path()) dir = file->parent_path();
    call.reply().ok(to_json(AppInfo{call.state().version, file, dir}));
}

void cancel_operation(Call& call) {
    auto op_id = call.args().string("opId");
    if (!op_id) return call.reply().args_error(op_id.error());
    platform::log::Span span(kTarget, "cancel_operation", {{"op_id", *op_id}});
    // The reply carries what ops::cancel returns for this id, looked up in the operations of the
    // shared state.
    call.reply().ok(ops::cancel(call.state().operations, *op_id));
}

// Reads the payload and puts it in the span, but answers with an error on both paths: an argument
// error when it can't be read, an internal one when it can.
void debug_emit_repo_changed(Call& call) {
    auto payload = call.args().get<RepoChangedArg>("payload", read_repo_changed);
    if (!payload) return call.reply().args_error(payload.error());
    platform::log::Span span(kTarget, "debug_emit_repo_changed", {{"payload", debug_text(*payload)}});
    call.reply().error(CommandError::internal("debug_emit_repo_changed is only available in debug builds"));
}

}  // namespace

// The handlers are local to this file, so other code reaches them only through the names given
// here.
void register_system(Dispatcher& dispatcher) {
    dispatcher.add("ping", ping);
    dispatcher.add("app_info", app_info);
    dispatcher.add("cancel_operation", cancel_operation);
    dispatcher.add("debug_emit_repo_changed", debug_emit_repo_changed);
}

}  // namespace app::commands
