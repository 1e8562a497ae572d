// The repository commands: opening, status, references, merge base, and the
// index-backed project_for_path and refresh_repository.
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/repo_args.hpp"
#include "app/commands/repo_json.hpp"
#include "app/ops.hpp"
#include "app/repo_record.hpp"
#include "app/runtime.hpp"
#include "app/setup.hpp"
#include "app/validate.hpp"
#include "git_core/refs/refs.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/status/status.hpp"
#include "platform/log.hpp"
#include "repo_index/json.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::repo";
using git_core::status::StatusOptions;

// The doubled braces are fmt's way to write single ones. The result reads like "StatusOptions {
// include_ignored: false, include_untracked: true, renames: true }".
std::string options_field(const StatusOptions& o) {
    return fmt::format("StatusOptions {{ include_ignored: {}, include_untracked: {}, renames: {} }}", o.include_ignored,
                       o.include_untracked, o.renames);
}

// Arguments are read one after the other and the first bad one ends the call, before the span is
// opened or any work is started. The other handlers here follow the same pattern.
void status(Call& call) {
    auto args = call.args().common();
    if (!args) return call.reply().args_error(args.error());
    auto options = call.args().get<StatusOptions>("options", read_status_options);
    if (!options) return call.reply().args_error(options.error());
    platform::log::Span span(kTarget, "status",
                             {{"repo", args->repo}, {"options", options_field(*options)}, {"op_id", args->op_id}});
    // The first closure does the work on the repository and the second turns its outcome into the
    // reply. The work closure holds its own copy of the options and so does not lean on this
    // function's locals.
    run_cancellable_on(
        call, *args, ops::kReadDeadline,
        [options = *options](const auto& git, const auto& repo, const auto& cancel) {
            return git_core::status::list(git, repo, options, cancel);
        },
        [](const Reply& reply, ops::Outcome<std::vector<git_core::status::StatusEntry>> out) {
            reply.outcome_text(std::move(out), [](const auto& rows) { return status_text(rows); });
        });
}

void list_refs(Call& call) {
    auto args = call.args().common();
    if (!args) return call.reply().args_error(args.error());
    platform::log::Span span(kTarget, "list_refs", {{"repo", args->repo}, {"op_id", args->op_id}});
    run_cancellable_on(
        call, *args, ops::kReadDeadline,
        // Written row by row as the listing makes them: no row list, no JSON tree.
        [](const auto&, const auto& repo, const auto& cancel) -> git_core::Result<std::string> {
            // The bracket is written before the listing starts, so a repository without references
            // still gives "[]".
            std::string out = "[";
            auto ok = git_core::refs::list_each(
                repo, cancel,
                [&out](git_core::refs::Ref&& r) {
                    // The string holds only the bracket, size 1, when the first row arrives, so
                    // that row gets no comma and every later one does.
                    if (out.size() > 1) out += ',';
                    ref_text(out, r);
                },
                // Room for a row of the usual size each: the pages not written to cost nothing.
                [&out](std::size_t rows) { out.reserve(rows * 320); });
            // The unfinished text is dropped here: a listing that fails part-way answers with its
            // error and never with a cut-off array.
            if (!ok) return git_core::fail(std::move(ok.error()));
            out += ']';
            return out;
        },
        [](const Reply& reply, ops::Outcome<std::string> out) {
            // The work has already produced the JSON text, so it is passed through unchanged.
            reply.outcome_text(std::move(out), [](std::string text) { return text; });
        });
}

void merge_base(Call& call) {
    auto args = call.args().common(Arg{"a", read::string}, Arg{"b", read::string});
    if (!args) return call.reply().args_error(args.error());
    // These names refer into args, which is why the work closure below captures a and b by copy.
    auto& [common, a, b] = *args;
    platform::log::Span span(kTarget, "merge_base",
                             {{"repo", common.repo}, {"a", a}, {"b", b}, {"op_id", common.op_id}});
    // Control characters are the only thing tested here; whether a and b name commits is left to
    // the lookup. The span is already open, so it covers a refused call too.
    if (auto ok = validate_no_control("a", a); !ok) return call.reply().error(ok.error());
    if (auto ok = validate_no_control("b", b); !ok) return call.reply().error(ok.error());
    run_cancellable_on(
        call, common, ops::kReadDeadline,
        [a, b](const auto&, const auto& repo, const auto& cancel) {
            return git_core::refs::merge_base(repo, a, b, cancel);
        },
        [](const Reply& reply, ops::Outcome<std::string> out) { reply.outcome(std::move(out)); });
}

// Paths that are not UTF-8 cannot be written; the page gets the writer's text.
void answer_opened(const Reply& reply, const OpenedRepository& o) {
    // Both paths are tested because to_json writes both. One that fails turns the whole answer
    // into an argument error, even though the repository was opened.
    if (!text::is_valid_utf8(o.root.native()) || !text::is_valid_utf8(o.common_dir.native()))
        return reply.args_error(ArgError{"path contains invalid UTF-8 characters"});
    reply.ok(to_json(o));
}

void open_repository(Call& call) {
    auto path = call.args().string("path");
    if (!path) return call.reply().args_error(path.error());
    auto op_id = call.args().string("opId");
    if (!op_id) return call.reply().args_error(op_id.error());
    platform::log::Span span(kTarget, "open_repository", {{"path", *path}, {"op_id", *op_id}});
    // This command's argument is called "path", so the common arguments are put together by hand
    // from the path and the operation id.
    run_cancellable_on(
        call, CommonArgs{*path, *op_id}, ops::kReadDeadline,
        // The work never reads its flag: an open runs to its end.
        [](const auto&, const auto& repo, const auto&) -> git_core::Result<OpenedRepository> {
            // The guard lives to the end of the closure, so the repository stays locked while the
            // raw handle is read and the answer is filled in.
            auto locked = repo.lock();
            auto head = git_core::head_branch(locked.raw);
            if (!head) return std::unexpected(std::move(head.error()));
            return OpenedRepository{repo.root(), repo.common_dir(), std::move(head->name), head->detached,
                                    repo.is_linked_worktree()};
        },
        [state = call.shared_state()](const Reply& reply, ops::Outcome<OpenedRepository> out) {
            // A failed open stops here: nothing is recorded and no warm-up takes place.
            if (!out) return reply.error(out.error());
            std::filesystem::path root = out->root;
            // Recording is a job of its own, so the reply does not wait for it. It is queued
            // before the UTF-8 test in answer_opened, so a repository whose paths cannot be
            // written to the page is still recorded. The closure owns copies of the state pointer
            // and the root.
            state->runtime->spawn_blocking([state, root] { record_open(*state, root); }, {});
            answer_opened(reply, *out);
            // Comes after the reply so that it cannot hold the answer up.
            warm_up_syntax_once(*state);
        });
}

void project_for_path(Call& call) {
    auto path = call.args().string("path");
    if (!path) return call.reply().args_error(path.error());
    auto op_id = call.args().string("opId");
    if (!op_id) return call.reply().args_error(op_id.error());
    platform::log::Span span(kTarget, "project_for_path", {{"path", *path}, {"op_id", *op_id}});
    // Checked before anything is opened or stored: a relative path would be
    // taken from the process's current folder.
    auto checked = validate_absolute_path("path", *path);
    // The path was a proper string but broke a rule, so it goes out through error() and not
    // args_error(), which is for arguments that could not be read.
    if (!checked) return call.reply().error(checked.error());
    // Calls ops::run_cancellable directly because place_project takes the app state and a path,
    // not an opened repository.
    ops::run_cancellable(
        call.shared_state(), *op_id, ops::kReadDeadline,
        [state = call.shared_state(), path = std::move(*checked)](CancelHandle cancel) {
            return place_project(*state, path, *cancel);
        },
        [reply = call.reply()](ops::Outcome<ProjectPlace> out) {
            if (!out) return reply.error(out.error());
            // The key becomes a JSON string in the answer, so it has to be tested before to_json
            // sees it.
            if (!text::is_valid_utf8(out->repository)) return reply.args_error(ArgError{repo_index::kInvalidUtf8Text});
            reply.ok(to_json(*out));
        });
}

// Works from the path and the app state like project_for_path. The flag "dirty" is required and is
// handed on to refresh_repository_entry as it came.
void refresh_repository(Call& call) {
    auto path = call.args().string("path");
    if (!path) return call.reply().args_error(path.error());
    auto dirty = call.args().boolean("dirty");
    if (!dirty) return call.reply().args_error(dirty.error());
    auto op_id = call.args().string("opId");
    if (!op_id) return call.reply().args_error(op_id.error());
    platform::log::Span span(kTarget, "refresh_repository", {{"path", *path}, {"dirty", *dirty}, {"op_id", *op_id}});
    ops::run_cancellable(
        call.shared_state(), *op_id, ops::kReadDeadline,
        [state = call.shared_state(), path = *path, dirty = *dirty](CancelHandle cancel) {
            return refresh_repository_entry(*state, path, dirty, *cancel);
        },
        [reply = call.reply()](ops::Outcome<repo_index::RepoEntry> out) {
            // The index's own to_json writes the entry, so its layout is set there and not among
            // the repository commands' writers.
            reply.outcome(std::move(out), [](const repo_index::RepoEntry& e) { return repo_index::to_json(e); });
        });
}

}  // namespace

// The handlers have internal linkage, so this table is how the rest of the program reaches them.
// The strings are the command names, and a handler that is not added here cannot be called.
void register_repo(Dispatcher& d) {
    d.add("open_repository", open_repository);
    d.add("status", status);
    d.add("list_refs", list_refs);
    d.add("merge_base", merge_base);
    d.add("project_for_path", project_for_path);
    d.add("refresh_repository", refresh_repository);
}

}  // namespace app::commands
