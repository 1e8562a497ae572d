// The repository list commands of the database group: every known
// repository, and recording that one was opened. refresh_repository lives
// with the repository commands, since it runs the engine first.
#include "app/commands/database_task.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/groups.hpp"
#include "platform/log.hpp"
#include "repo_index/clock.hpp"
#include "repo_index/json.hpp"
#include "repo_index/normalize.hpp"
#include "repo_index/repos.hpp"

namespace app::commands {

namespace {

// The log target is "index", not the group's name: log filters name it.
constexpr std::string_view kTarget = "talvoru_lib::commands::index";

void list_repositories(Call& call) {
    platform::log::Span span(kTarget, "list_repositories");
    run_database_task(
        call, [](AppState& state) { return on_database(state, repo_index::repositories); },
        [](std::vector<repo_index::RepoEntry> entries) { return repo_index::to_json(entries); });
}

void record_repository_open(Call& call) {
    auto path = call.args().string("path");
    if (!path) return call.reply().args_error(path.error());
    platform::log::Span span(kTarget, "record_repository_open", {{"path", *path}});
    run_database_task(
        call,
        [path = std::move(*path)](AppState& state) {
            return on_database(state, [&](repo_index::Database& db) -> repo_index::Result<void> {
                const auto key = repo_index::scan::rebuild_path(path);
                auto marked = repo_index::mark_opened(db, key, repo_index::unix_now());
                if (!marked) return std::unexpected(std::move(marked.error()));
                return {};  // a path without a row changes nothing
            });
        },
        [](std::monostate) { return shell::Json(nullptr); });
}

}  // namespace

void register_database(Dispatcher& d) {
    d.add("list_repositories", list_repositories);
    d.add("record_repository_open", record_repository_open);
}

}  // namespace app::commands
