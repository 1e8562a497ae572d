#include "app/commands/dispatcher.hpp"

#include "app/commands/groups.hpp"
#include "app/runtime.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

#include <exception>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands";

// The catalogue; app/commands/commands.json must list the same names, modes
// and flags (checked by the app suite), and the page's schemas follow that list.
struct Row {
    std::string_view name;
    bool op_id;
    bool streaming;
};
constexpr Row kSpawned[] = {
    {"open_external", false, false},
    {"detect_git", true, false},
    {"set_git_executable", true, false},
    {"status", true, false},
    {"list_refs", true, false},
    {"merge_base", true, false},
    {"count_commits", true, false},
    {"list_worktrees", true, false},
    {"watch_folder", false, false},
    {"unwatch_folder", false, false},
    {"open_repository", true, false},
    {"close_repository", false, false},
    {"watch_repository", false, false},
    {"diff", true, true},
    {"diff_paths", true, false},
    {"stage_paths", true, false},
    {"unstage_paths", true, false},
    {"discard_paths", true, false},
    {"apply_selection", true, false},
    {"commit", true, false},
    {"commit_context", true, false},
    {"stash_push", true, false},
    {"stash_apply", true, false},
    {"stash_pop", true, false},
    {"stash_drop", true, false},
    {"walk_commits", true, true},
    {"walk_continue", true, true},
    {"close_walk", false, false},
    {"branch_create", true, false},
    {"switch", true, false},
    {"branch_rename", true, false},
    {"branch_delete", true, false},
    {"merge", true, false},
    {"rebase", true, false},
    {"reset", true, false},
    {"move_head", true, false},
    {"cherry_pick", true, false},
    {"revert", true, false},
    {"tag_create", true, false},
    {"tag_delete", true, false},
    {"set_upstream", true, false},
    {"operation_state", true, false},
    {"conflicts", true, false},
    {"mark_resolved", true, false},
    {"operation_sides", true, false},
    {"take_side", true, false},
    {"restore_conflicts", true, false},
    {"sequencer", true, false},
    {"remotes", true, false},
    {"remote_add", true, false},
    {"remote_remove", true, false},
    {"fetch", true, true},
    {"pull", true, true},
    {"push", true, true},
    {"worktree_add", true, false},
    {"worktree_remove", true, false},
    {"worktree_prune", true, false},
    {"worktree_lock", true, false},
    {"worktree_unlock", true, false},
    {"path_exists", false, false},
    {"cleanup_candidates", true, false},
    {"delete_branches", true, false},
    {"compare", true, false},
    {"merge_preview", true, false},
    {"read_blob", true, false},
    {"highlight_file", true, false},
    {"file_symbols", true, false},
    {"list_annotations", false, false},
    {"set_annotation", false, false},
    {"delete_annotation", false, false},
    {"list_repositories", false, false},
    {"record_repository_open", false, false},
    {"refresh_repository", true, false},
    {"projects", false, false},
    {"project_create", false, false},
    {"project_create_folder", false, false},
    {"project_for_path", true, false},
    {"project_rename", false, false},
    {"project_set_members", false, false},
    {"project_delete", false, false},
    {"project_set_pinned", false, false},
    {"project_record_open", false, false},
    {"scan_folders", true, true},
};
constexpr std::string_view kInline[] = {"ping", "app_info", "cancel_operation", "debug_emit_repo_changed"};

std::vector<CommandInfo> build_catalogue() {
    std::vector<CommandInfo> out;
    for (auto name : kInline) out.push_back({name, Mode::inline_call, false, false});
    for (const auto& row : kSpawned) out.push_back({row.name, Mode::spawned, row.op_id, row.streaming});
    return out;
}

bool name_length_ok(std::string_view name) { return name.size() >= kMinNameBytes && name.size() <= kMaxNameBytes; }

void run_guarded(const Handler& handler, Call& call) {
    try {
        handler(call);
    } catch (const std::exception& e) {
        // Nothing may leave a command but its answer.
        platform::log::event(kTarget, platform::log::Level::error, "command threw",
                             {{"command", call.name()}, {"error", e.what()}});
        call.reply().error(CommandError::internal(fmt::format("{} failed: {}", call.name(), e.what())));
    } catch (...) {
        platform::log::event(kTarget, platform::log::Level::error, "command threw", {{"command", call.name()}});
        call.reply().error(CommandError::internal(fmt::format("{} failed", call.name())));
    }
}

}  // namespace

void Reply::ok(shell::Json value) const {
    if (responder_) responder_->resolve(std::move(value));
}

void Reply::ok_text(std::string json_text) const {
    if (responder_) responder_->resolve_text(std::move(json_text));
}

void Reply::error(const CommandError& error) const {
    if (responder_) responder_->reject(error.serialize());
}

void Reply::args_error(const ArgError& error) const {
    if (responder_) responder_->reject(shell::Json(error.text));
}

void Reply::outcome(ops::Outcome<void> out) const {
    if (!out) return error(out.error());
    ok(nullptr);
}

Call::Call(std::string name, nlohmann::json args, std::shared_ptr<shell::Responder> responder, OpenChannel open_channel,
           std::shared_ptr<AppState> state)
    : args_(std::move(name), std::move(args)),
      reply_(std::move(responder)),
      open_channel_(std::move(open_channel)),
      state_(std::move(state)) {}

ArgResult<std::shared_ptr<shell::Channel>> Call::channel(std::string_view key) const {
    const nlohmann::json* v = args_.find(key);
    if (!v) return std::unexpected(args_.missing(key));
    std::shared_ptr<shell::Channel> channel = open_channel_ ? open_channel_(*v) : nullptr;
    if (!channel) return std::unexpected(args_.invalid(key, read::invalid_type(*v, "a channel reference")));
    return channel;
}

const std::vector<CommandInfo>& catalogue() {
    static const std::vector<CommandInfo> table = build_catalogue();
    return table;
}

const CommandInfo* find_info(std::string_view name) {
    for (const auto& info : catalogue())
        if (info.name == name) return &info;
    return nullptr;
}

CommandError not_available(std::string_view name) {
    return CommandError::internal(fmt::format("{} is not available yet", name));
}

Dispatcher::Dispatcher(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

void Dispatcher::add(std::string name, Mode mode, Handler handler) {
    entries_[std::move(name)] = std::make_shared<const Entry>(Entry{mode, std::move(handler)});
}

bool Dispatcher::has(std::string_view name) const {
    return name_length_ok(name) && entries_.contains(std::string(name));
}

bool Dispatcher::invoke(shell::InvokeRequest&& request) {
    if (!name_length_ok(request.command)) return false;
    auto it = entries_.find(request.command);
    if (it == entries_.end()) return false;
    std::shared_ptr<const Entry> entry = it->second;
    auto call = std::make_shared<Call>(std::move(request.command), std::move(request.args),
                                       std::move(request.responder), std::move(request.open_channel), state_);
    if (entry->mode == Mode::inline_call || !state_->runtime) {
        run_guarded(entry->handler, *call);
        return true;
    }
    state_->runtime->spawn([entry, call] { run_guarded(entry->handler, *call); });
    return true;
}

void add_placeholders(Dispatcher& dispatcher) {
    for (const auto& info : catalogue()) {
        std::string name(info.name);
        dispatcher.add(name, info.mode, [name](Call& call) { call.reply().error(not_available(name)); });
    }
}

void register_catalogue(Dispatcher& dispatcher) {
    add_placeholders(dispatcher);
    register_command_groups(dispatcher);
}

std::shared_ptr<Dispatcher> make_dispatcher(std::shared_ptr<AppState> state) {
    auto dispatcher = std::make_shared<Dispatcher>(std::move(state));
    register_catalogue(*dispatcher);
    return dispatcher;
}

shell::InvokeHandler invoke_handler(std::shared_ptr<Dispatcher> dispatcher) {
    return [dispatcher](shell::InvokeRequest&& request) { return dispatcher->invoke(std::move(request)); };
}

}  // namespace app::commands
