// The review commands: read_blob, file_symbols, and the review marks and notes kept in the
// index database (list_annotations, set_annotation, delete_annotation).
#include "app/commands/database_task.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/review_args.hpp"
#include "app/commands/review_json.hpp"
#include "app/commands/review_symbols.hpp"
#include "app/ops.hpp"
#include "app/validate.hpp"
#include "git_core/blob/read.hpp"
#include "platform/log.hpp"
#include "repo_index/annotations.hpp"
#include "repo_index/clock.hpp"
#include "repo_index/normalize.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

#include <variant>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::review";

namespace blob = git_core::blob;

// No argument is tested here: every rule on the path belongs to its source.
void read_blob(Call& call) {
    // Both arguments are read after the common ones; "at" has a reader of its own, which is where
    // a malformed value is turned down.
    auto args = call.args().common(Arg{"at", read_blob_at}, Arg{"path", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, at, path] = *args;
    platform::log::Span span(
        kTarget, "read_blob",
        {{"repo", common.repo}, {"at", blob::log_text(at)}, {"path", path}, {"op_id", common.op_id}});
    // The closure copies at and path, which here are only references into args.
    run_cancellable_on(
        call, common, ops::kReadDeadline,
        [at, path](const auto&, const auto& repo, const auto& cancel) { return blob::read(repo, at, path, cancel); },
        [](const Reply& reply, ops::Outcome<blob::BlobContent> out) {
            reply.outcome(std::move(out), [](blob::BlobContent c) { return to_json(std::move(c)); });
        });
}

// Nothing is cached: every call reads and parses the file again.
void file_symbols(Call& call) {
    // Takes the same arguments as read_blob, but the answer is the outline of the file and not its
    // content.
    auto args = call.args().common(Arg{"at", read_blob_at}, Arg{"path", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, at, path] = *args;
    platform::log::Span span(
        kTarget, "file_symbols",
        {{"repo", common.repo}, {"at", blob::log_text(at)}, {"path", path}, {"op_id", common.op_id}});
    run_cancellable_on(
        call, common, ops::kReadDeadline,
        [at, path](const auto&, const auto& repo, const auto& cancel) {
            return review::symbols(repo, at, path, cancel);
        },
        [](const Reply& reply, ops::Outcome<std::vector<syntax::outline::Symbol>> out) {
            // The symbols are sent as ready JSON text, where read_blob answers with a Json value.
            reply.outcome_text(std::move(out), symbols_json);
        });
}

// Path, hunk and target are limited in bytes but the note in characters: a note of 10000 two-byte
// characters passes, although it takes 20000 bytes.
constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kMaxHunkBytes = 512;
constexpr std::size_t kMaxTargetBytes = 512;
constexpr std::size_t kMaxNoteChars = 10000;

// The repository's key in the table: its path rebuilt from its components,
// so "/w/repo/" and "/w/./repo" share rows; nothing is resolved on disk.
std::string repo_key(std::string_view repo) { return repo_index::scan::rebuild_path(std::string(repo)).string(); }

// The first broken rule in the order the page is told about them. The
// repository and target become a row's key: no empty, huge or cut-off one.
Check check_annotation_write(const std::string& repo, const std::string& target, const AnnotationWrite& a) {
    // Returns a bare std::unexpected, which each return statement below converts to the function's
    // Check.
    auto refuse = [](std::string_view name, std::string rule) {
        return std::unexpected(CommandError::invalid_argument(name, rule));
    };
    // The repository is judged as the page sent it, before repo_key rebuilds it.
    if (repo.empty()) return refuse("repo", "empty");
    if (text::char_count(repo) > kMaxPathChars)
        return refuse("repo", fmt::format("longer than {} characters", kMaxPathChars));
    // A std::string can hold a NUL, but code that takes the path as a C string would stop at it
    // and see a shorter path.
    if (repo.find('\0') != std::string::npos) return refuse("repo", "a path with a NUL");
    if (a.path.empty()) return refuse("path", "empty");
    if (a.path.size() > kMaxPathBytes) return refuse("path", fmt::format("longer than {} bytes", kMaxPathBytes));
    // An empty hunk is allowed, unlike an empty path.
    if (a.hunk.size() > kMaxHunkBytes) return refuse("hunk", fmt::format("longer than {} bytes", kMaxHunkBytes));
    if (target.empty() || target.size() > kMaxTargetBytes)
        return refuse("target", fmt::format("empty or longer than {} bytes", kMaxTargetBytes));
    if (auto ok = validate_no_control("target", target); !ok) return ok;
    // The value is only judged for a note. For a reviewed mark set_annotation throws the sent
    // value away, so its content does not matter.
    if (a.kind == repo_index::AnnotationKind::note) {
        if (text::is_blank(a.value)) return refuse("value", "empty note");
        if (text::char_count(a.value) > kMaxNoteChars)
            return refuse("value", fmt::format("longer than {} characters", kMaxNoteChars));
    }
    return {};
}

// What set_annotation and delete_annotation both read. A delete uses everything except the
// annotation's value, which plays no part in the key.
struct AnnotationArgs {
    std::string repo;
    std::string target;
    AnnotationWrite annotation;
};

// Reads in the order repo, target, annotation and returns the first failure. Only the shape is
// tested; the limits belong to check_annotation_write.
ArgResult<AnnotationArgs> read_annotation_args(const Call& call) {
    auto repo = call.args().string("repo");
    if (!repo) return std::unexpected(repo.error());
    auto target = call.args().string("target");
    if (!target) return std::unexpected(target.error());
    auto annotation = call.args().get<AnnotationWrite>("annotation", read_annotation_write);
    if (!annotation) return std::unexpected(annotation.error());
    return AnnotationArgs{std::move(*repo), std::move(*target), std::move(*annotation)};
}

// Set and delete both build their key here, so a delete finds the row a set wrote. Only the
// repository is normalised; target, path and hunk must match as they stand. The kind is part of
// the key, so a note and a reviewed mark on the same hunk are two separate keys.
repo_index::AnnotationKey key_of(const AnnotationArgs& args) {
    return {repo_key(args.repo), args.target, args.annotation.path, args.annotation.hunk, args.annotation.kind};
}

void list_annotations(Call& call) {
    auto repo = call.args().string("repo");
    if (!repo) return call.reply().args_error(repo.error());
    auto target = call.args().string("target");
    if (!target) return call.reply().args_error(target.error());
    platform::log::Span span(kTarget, "list_annotations", {{"repo", *repo}, {"target", *target}});
    // Goes through repo_key like the writes do, so marks saved under "/w/repo/" are also listed
    // for "/w/repo". The target is moved only now, after the span has used it.
    run_database_task(
        call,
        [key = repo_key(*repo), target = std::move(*target)](AppState& state) {
            return on_database(state,
                               [&](repo_index::Database& db) { return repo_index::list_annotations(db, key, target); });
        },
        [](std::vector<repo_index::Annotation> rows) { return to_json(std::move(rows)); });
}

void set_annotation(Call& call) {
    auto args = read_annotation_args(call);
    if (!args) return call.reply().args_error(args.error());
    // The log gets the kind and the path but not the note's text.
    platform::log::Span span(kTarget, "set_annotation",
                             {{"repo", args->repo},
                              {"target", args->target},
                              {"path", args->annotation.path},
                              {"kind", repo_index::kind_debug_text(args->annotation.kind)}});
    // Has to run before the value is moved out below, since it reads the note's text.
    if (auto ok = check_annotation_write(args->repo, args->target, args->annotation); !ok)
        return call.reply().error(ok.error());
    // A reviewed mark carries no text of its own.
    std::string value = args->annotation.kind == repo_index::AnnotationKind::reviewed
                            ? "1"
                            : std::move(args->annotation.value);
    // Building the key after the value was moved away is fine, because key_of does not read the
    // value.
    run_database_task(
        call,
        [key = key_of(*args), value = std::move(value)](AppState& state) {
            return on_database(state, [&](repo_index::Database& db) {
                // The time is taken when the write runs, not when the command arrived.
                return repo_index::set_annotation(db, key, value, repo_index::unix_now());
            });
        },
        [](std::monostate) { return shell::Json(nullptr); });
}

void delete_annotation(Call& call) {
    auto args = read_annotation_args(call);
    if (!args) return call.reply().args_error(args.error());
    platform::log::Span span(kTarget, "delete_annotation",
                             {{"repo", args->repo},
                              {"target", args->target},
                              {"path", args->annotation.path},
                              {"kind", repo_index::kind_debug_text(args->annotation.kind)}});
    // The database's bool goes back to the page as it is, where set_annotation answers null.
    run_database_task(
        call,
        [key = key_of(*args)](AppState& state) {
            return on_database(state, [&](repo_index::Database& db) { return repo_index::delete_annotation(db, key); });
        },
        [](bool removed) { return shell::Json(removed); });
}

}  // namespace

// Ties the command names to the handlers above, which cannot be seen outside this source. A new
// review command needs a line here.
void register_review(Dispatcher& dispatcher) {
    dispatcher.add("read_blob", read_blob);
    dispatcher.add("file_symbols", file_symbols);
    dispatcher.add("list_annotations", list_annotations);
    dispatcher.add("set_annotation", set_annotation);
    dispatcher.add("delete_annotation", delete_annotation);
}

}  // namespace app::commands
