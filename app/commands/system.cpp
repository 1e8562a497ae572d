// The four inline system commands: ping, app_info, cancel_operation and
// debug_emit_repo_changed. They run on the thread that delivers requests, so
// each stays short.
#include "app/commands/dispatcher.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/system_json.hpp"
#include "app/ops.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::system";

// The payload of the repo:changed event, as the debug command reads it.
struct RepoChangedArg {
    std::string repo;
    std::vector<std::size_t> kinds;  // positions in kKindNames
    std::vector<std::string> paths;
    std::optional<std::vector<std::string>> index_paths;
    bool conflicts_changed = false;
};

constexpr std::string_view kKindNames[] = {"refs", "status", "worktrees", "index"};
constexpr std::string_view kKindDebugNames[] = {"Refs", "Status", "Worktrees", "Index"};

Read<std::size_t> read_kind(const nlohmann::json& v) { return read::variant(v, kKindNames); }

Read<RepoChangedArg> read_repo_changed(const nlohmann::json& v) {
    read::Record record(v, "RepoChanged");
    if (auto bad = record.not_an_object()) return std::unexpected(*bad);
    RepoChangedArg out;
    auto repo = record.field<std::string>("repo", read::string);
    if (!repo) return std::unexpected(repo.error());
    auto kinds = record.field<std::vector<std::size_t>>(
        "kinds", [](const nlohmann::json& j) { return read::list<std::size_t>(j, read_kind); });
    if (!kinds) return std::unexpected(kinds.error());
    auto paths = record.field<std::vector<std::string>>("paths", read::strings);
    if (!paths) return std::unexpected(paths.error());
    auto index_paths = record.field_or<std::optional<std::vector<std::string>>>(
        "indexPaths", std::nullopt,
        [](const nlohmann::json& j) { return read::nullable<std::vector<std::string>>(j, read::strings); });
    if (!index_paths) return std::unexpected(index_paths.error());
    auto conflicts = record.field_or<bool>("conflictsChanged", false, read::boolean);
    if (!conflicts) return std::unexpected(conflicts.error());
    out.repo = std::move(*repo);
    out.kinds = std::move(*kinds);
    out.paths = std::move(*paths);
    out.index_paths = std::move(*index_paths);
    out.conflicts_changed = *conflicts;
    return out;
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + nlohmann::json(items[i]).dump();
    return out + "]";
}

// The record's diagnostic form for the span.
std::string debug_text(const RepoChangedArg& p) {
    std::string kinds = "[";
    for (std::size_t i = 0; i < p.kinds.size(); ++i)
        kinds += fmt::format("{}{}", i ? ", " : "", kKindDebugNames[p.kinds[i]]);
    kinds += "]";
    std::string index = p.index_paths ? fmt::format("Some({})", quoted_list(*p.index_paths)) : "None";
    return fmt::format("RepoChanged {{ repo: {}, kinds: {}, paths: {}, index_paths: {}, conflicts_changed: {} }}",
                       nlohmann::json(p.repo).dump(), kinds, quoted_list(p.paths), index, p.conflicts_changed);
}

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
    if (file && file->has_parent_path()) dir = file->parent_path();
    call.reply().ok(to_json(AppInfo{call.state().version, file, dir}));
}

void cancel_operation(Call& call) {
    auto op_id = call.args().string("opId");
    if (!op_id) return call.reply().args_error(op_id.error());
    platform::log::Span span(kTarget, "cancel_operation", {{"op_id", *op_id}});
    call.reply().ok(ops::cancel(call.state().operations, *op_id));
}

void debug_emit_repo_changed(Call& call) {
    auto payload = call.args().get<RepoChangedArg>("payload", read_repo_changed);
    if (!payload) return call.reply().args_error(payload.error());
    platform::log::Span span(kTarget, "debug_emit_repo_changed", {{"payload", debug_text(*payload)}});
    call.reply().error(CommandError::internal("debug_emit_repo_changed is only available in debug builds"));
}

}  // namespace

void register_system(Dispatcher& dispatcher) {
    dispatcher.add("ping", ping);
    dispatcher.add("app_info", app_info);
    dispatcher.add("cancel_operation", cancel_operation);
    dispatcher.add("debug_emit_repo_changed", debug_emit_repo_changed);
}

}  // namespace app::commands
