// The project commands that work on the database alone: the project list,
// creating list and folder projects, recording an opening, and editing.
// project_for_path lives with the repository commands, since it opens one.
#include "app/commands/database_task.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/project_rules.hpp"
#include "app/commands/projects_json.hpp"
#include "text/json_or_null.hpp"
#include "app/validate.hpp"
#include "platform/log.hpp"
#include "repo_index/clock.hpp"
#include "repo_index/json.hpp"
#include "repo_index/normalize.hpp"
#include "repo_index/project_edits.hpp"
#include "repo_index/projects.hpp"

#include <memory>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::projects";
// The unit matters: the timeout message prints count() followed by "s".
constexpr auto kCreateFolderWait = std::chrono::seconds(30);

void projects(Call& call) {
    platform::log::Span span(kTarget, "projects");
    // The query needs nothing but the database, so the function itself is passed on without a
    // wrapping lambda.
    run_database_task(
        call, [](AppState& state) { return on_database(state, repo_index::projects); },
        [](std::vector<repo_index::Project> all) { return repo_index::to_json(all); });
}

void project_create(Call& call) {
    auto name = call.args().string("name");
    if (!name) return call.reply().args_error(name.error());
    auto paths = call.args().strings("paths");
    if (!paths) return call.reply().args_error(paths.error());
    // Only the number of members is logged, not their paths. The name is logged as given, before
    // trimming.
    platform::log::Span span(kTarget, "project_create", {{"name", *name}, {"members", paths->size()}});
    auto trimmed = validate_project_name("name", *name);
    if (!trimmed) return call.reply().error(trimmed.error());
    auto members = validate_member_paths("paths", *paths);
    if (!members) return call.reply().error(members.error());
    // The work owns the checked values, the trimmed name and the normal paths, and not the raw
    // arguments.
    run_database_task(
        call,
        [name = std::move(*trimmed), members = std::move(*members)](AppState& state) {
            // Capturing by reference is enough in this inner lambda, because on_database hands
            // back its result and so has run it before the captured values go away. The time is
            // taken inside it, so the stamp is that of the database work and not of the call's
            // arrival.
            return on_database(state, [&](repo_index::Database& db) {
                return repo_index::create_list_project(db, name, members, repo_index::unix_now());
            });
        },
        [](repo_index::Project p) { return repo_index::to_json(p); });
}

// The folder's stored project, if its exact text has one that can be read.
std::optional<repo_index::Project> stored_folder_project(AppState& state, const std::string& folder) {
    // Looks the id up by folder and then reads the project within one database callback. The inner
    // results keep three cases apart: a database error, no id for this folder, and a project that
    // was read.
    auto found = with_database(state,
                               [&](repo_index::Database& db) -> repo_index::Result<std::optional<repo_index::Project>> {
                                   auto id = repo_index::project_for_folder(db, folder);
                                   if (!id) return std::unexpected(std::move(id.error()));
                                   if (!*id) return std::nullopt;
                                   return repo_index::project(db, **id);
                               });
    // An error and a missing project are treated alike here: the caller then goes on to check the
    // disk and create the project, and a lasting database fault shows up in that step instead.
    if (!found || !*found) return std::nullopt;
    return std::move(**found);
}

// Gives back the stored project if there is one, and otherwise creates it once the folder is
// confirmed on disk. It touches both the disk and the database, so it is called from the database
// task and not from the handler itself.
CommandResult<repo_index::Project> create_folder_project(AppState& state, const std::string& given) {
    auto folder = validate_absolute_path("folder", given);
    if (!folder) return fail(folder.error());
    // This lookup comes before the disk check, so a project already stored is returned even when
    // its folder is currently missing, for example on a drive that is not attached.
    if (auto stored = stored_folder_project(state, *folder)) return std::move(*stored);

    std::error_code ec;
    // The overload with an error code reports failure without throwing. It follows symbolic links,
    // so a link to a folder counts as a folder.
    const auto status = std::filesystem::status(*folder, ec);
    if (ec) return fail({"index.folder", "The folder is not on disk", fmt::format("{}: {}", *folder, ec.message())});
    // The status already fetched is tested, without asking the disk again. A regular file ends
    // here under the same error code as a path that cannot be read; only the detail tells them
    // apart.
    if (!std::filesystem::is_directory(status)) {
        return fail({"index.folder", "The folder is not on disk", fmt::format("{}: not a folder", *folder)});
    }
    // The lookup above used the validated text, while the new project is created under this
    // normalized path, and the two can differ in spelling.
    const auto normal = repo_index::scan::normalize_repo_path(*folder);
    return on_database(state, [&](repo_index::Database& db) {
        return repo_index::create_folder_project(db, normal, repo_index::unix_now());
    });
}

// Answers at most 30 s after the call; the work is not stopped by that and
// what it stores stays stored.
void project_create_folder(Call& call) {
    auto folder = call.args().string("folder");
    if (!folder) return call.reply().args_error(folder.error());
    platform::log::Span span(kTarget, "project_create_folder", {{"folder", *folder}});
    // The timer's callback can run after this handler has returned, so it holds its own copy of
    // the reply and no reference to the call.
    Reply reply = call.reply();
    // The timer starts before the work is handed over, so any wait before the work begins counts
    // towards the 30 seconds. A missing folder argument has already returned by now and leaves no
    // timer behind.
    auto timer = call.state().runtime->start_timer(kCreateFolderWait, [reply] {
        reply.error(
            {"op.timeout",
             fmt::format("project_create_folder took longer than {} s and was stopped", kCreateFolderWait.count()),
             std::nullopt});
    });
    run_database_task(
        call,
        [folder = std::move(*folder), timer](AppState& state) {
            auto out = create_folder_project(state, folder);
            // The timer is cancelled once the result is known, whether it is a project or an
            // error, because a refusal comes back in `out` as well. The lambda's copy of the
            // handle is what makes the timer reachable here.
            timer->cancel();
            return out;
        },
        [](repo_index::Project p) { return repo_index::to_json(p); });
}

void project_record_open(Call& call) {
    auto id = call.args().i64("id");
    if (!id) return call.reply().args_error(id.error());
    auto repository = call.args().optional_string("repository");
    if (!repository) return call.reply().args_error(repository.error());
    platform::log::Span span(kTarget, "project_record_open",
                             {{"id", *id}, {"repository", repository->value_or("None")}});
    // Rules are checked after all arguments have been read: with id 0 and a malformed repository,
    // the caller hears about the repository first.
    if (auto ok = validate_project_id("id", *id); !ok) return call.reply().error(ok.error());
    // Stays empty when no repository was given, so the opening is recorded for the project without
    // a member. A given path is brought to normal form first.
    std::optional<std::string> member;
    if (*repository) {
        auto normal = validate_absolute_path("repository", **repository);
        if (!normal) return call.reply().error(normal.error());
        member = std::move(*normal);
    }
    run_database_task(
        call,
        [id = *id, member = std::move(member)](AppState& state) {
            return on_database(state, [&](repo_index::Database& db) {
                return repo_index::record_project_open(db, id, member, repo_index::unix_now());
            });
        },
        [](bool known) { return shell::Json(known); });
}

void project_set_pinned(Call& call) {
    auto id = call.args().i64("id");
    if (!id) return call.reply().args_error(id.error());
    auto pinned = call.args().boolean("pinned");
    if (!pinned) return call.reply().args_error(pinned.error());
    platform::log::Span span(kTarget, "project_set_pinned", {{"id", *id}, {"pinned", *pinned}});
    if (auto ok = validate_project_id("id", *id); !ok) return call.reply().error(ok.error());
    // The database function's bool is itself the answer, so the page receives a bare true or false
    // and no project.
    run_database_task(
        call,
        [id = *id, pinned = *pinned](AppState& state) {
            return on_database(
                state, [&](repo_index::Database& db) { return repo_index::set_project_pinned(db, id, pinned); });
        },
        [](bool known) { return shell::Json(known); });
}

void project_rename(Call& call) {
    auto id = call.args().i64("id");
    if (!id) return call.reply().args_error(id.error());
    auto name = call.args().string("name");
    if (!name) return call.reply().args_error(name.error());
    platform::log::Span span(kTarget, "project_rename", {{"id", *id}, {"name", *name}});
    // The id is judged before the name, so a call with id 0 and an empty name is refused for the
    // id alone.
    if (auto ok = validate_project_id("id", *id); !ok) return call.reply().error(ok.error());
    auto trimmed = validate_project_name("name", *name);
    if (!trimmed) return call.reply().error(trimmed.error());
    // The trimmed name is what gets stored. An empty optional from the database is a successful
    // call answered with null, not an error.
    run_database_task(
        call,
        [id = *id, name = std::move(*trimmed)](AppState& state) {
            return on_database(state, [&](repo_index::Database& db) {
                return repo_index::rename_project(db, id, name, repo_index::unix_now());
            });
        },
        [](const std::optional<repo_index::Project>& p) { return to_json(p); });
}

void project_set_members(Call& call) {
    auto id = call.args().i64("id");
    if (!id) return call.reply().args_error(id.error());
    auto paths = call.args().strings("paths");
    if (!paths) return call.reply().args_error(paths.error());
    platform::log::Span span(kTarget, "project_set_members", {{"id", *id}, {"members", paths->size()}});
    if (auto ok = validate_project_id("id", *id); !ok) return call.reply().error(ok.error());
    auto members = validate_member_paths("paths", *paths);
    if (!members) return call.reply().error(members.error());
    // The list is handed over whole as the project's new members, not as additions. The answer
    // carries the project and a removed list, or is null when there is no update.
    run_database_task(
        call,
        [id = *id, members = std::move(*members)](AppState& state) {
            return on_database(state, [&](repo_index::Database& db) {
                return repo_index::set_project_members(db, id, members, repo_index::unix_now());
            });
        },
        [](const std::optional<repo_index::MembersUpdate>& update) { return to_json(update); });
}

void project_delete(Call& call) {
    auto id = call.args().i64("id");
    if (!id) return call.reply().args_error(id.error());
    platform::log::Span span(kTarget, "project_delete", {{"id", *id}});
    if (auto ok = validate_project_id("id", *id); !ok) return call.reply().error(ok.error());
    // The answer keeps two cases apart: null when the database function returns no list, and a
    // list, possibly an empty one, when it does.
    run_database_task(
        call,
        [id = *id](AppState& state) {
            return on_database(state, [&](repo_index::Database& db) { return repo_index::delete_project(db, id); });
        },
        [](std::optional<std::vector<std::string>> removed) { return text::or_null(std::move(removed)); });
}

}  // namespace

// Each name is bound to one handler; a new project command stays unreachable until it is added
// here as well.
void register_projects(Dispatcher& d) {
    d.add("projects", projects);
    d.add("project_create", project_create);
    d.add("project_create_folder", project_create_folder);
    d.add("project_record_open", project_record_open);
    d.add("project_set_pinned", project_set_pinned);
    d.add("project_rename", project_rename);
    d.add("project_set_members", project_set_members);
    d.add("project_delete", project_delete);
}

}  // namespace app::commands
