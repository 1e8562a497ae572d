/*
 * Reads a repository's state through git_core::summary and records it in the index database. Each
 * entry point asks git first, without the database lock, and then runs its statements together
 * inside one with_slot call, so a slow git read does not hold up other users of the database. A
 * repository can be known under two spellings of its path, the rebuilt root and its normalised
 * form; both are looked up before a row is written, so that the existing one is reused.
 * record_open builds on refresh_repository_entry, while place_project stores the row and its
 * project without a summary.
 */
#include "app/repo_record.hpp"

#include "app/database_access.hpp"
#include "git_core/summary/summary.hpp"
#include "platform/log.hpp"
#include "repo_index/clock.hpp"
#include "repo_index/normalize.hpp"
#include "repo_index/projects.hpp"
#include "repo_index/repos.hpp"
#include "text/utf8.hpp"

#include <mutex>

namespace app {

namespace {

// The design logs the open's record as the repository commands do.
constexpr std::string_view kTarget = "talvoru_lib::commands::repo";
namespace fs = std::filesystem;
using repo_index::scan::normalize_repo_path;
using repo_index::scan::rebuild_path;

repo_index::RepoOperation operation_of(git_core::OperationKind k) {
    using K = git_core::OperationKind;
    // There is no default case, so a compiler can warn when a new kind is added; `none` leaves the
    // switch and takes the return below.
    switch (k) {
        case K::merge: return repo_index::RepoOperation::merge;
        case K::rebase: return repo_index::RepoOperation::rebase;
        case K::cherry_pick: return repo_index::RepoOperation::cherry_pick;
        case K::revert: return repo_index::RepoOperation::revert;
        case K::none: break;
    }
    return repo_index::RepoOperation::none;
}

repo_index::RepoKind kind_of(bool linked) {
    return linked ? repo_index::RepoKind::worktree : repo_index::RepoKind::main;
}

// The database slot, locked and filled, for one run of statements.
template <class Fn>
auto with_slot(AppState& state, Fn fn) -> decltype(fn(std::declval<repo_index::Database&>())) {
    // Held while the slot is filled and for all of `fn`, so the lookups and writes of one call see
    // no other with_slot call between them. The database is dereferenced only after filling
    // succeeded.
    std::lock_guard lock(state.database_mutex);
    if (auto filled = fill_database_slot(state); !filled)
        return fail(CommandError::from_index(std::move(filled.error())));
    return fn(*state.database);
}

// Lifts an index result into a command result, so callers can pass on its error unchanged with
// fail.
template <class T>
CommandResult<T> from_database(repo_index::Result<T> r) {
    if (!r) return fail(CommandError::from_index(std::move(r.error())));
    return std::move(*r);
}

CommandError internal_no_detail(std::string message) {
    return CommandError{"internal", std::move(message), std::nullopt};
}

// The row of the first of `keys` that has one.
CommandResult<std::optional<fs::path>> existing_key(repo_index::Database& db, std::initializer_list<fs::path> keys) {
    // The order of the keys is the order of preference: the first hit wins, a database error ends
    // the search, and an empty optional means that no key has a row.
    for (const auto& key : keys) {
        auto row = from_database(repo_index::repository(db, key));
        if (!row) return fail(std::move(row.error()));
        if (*row) return std::optional<fs::path>(key);
    }
    return std::optional<fs::path>();
}

// The same search as existing_key, but asking for membership, which can exist for a path that has
// no row yet.
CommandResult<std::optional<fs::path>> member_key(repo_index::Database& db, std::initializer_list<fs::path> keys) {
    for (const auto& key : keys) {
        auto held = from_database(repo_index::is_member(db, key));
        if (!held) return fail(std::move(held.error()));
        if (*held) return std::optional<fs::path>(key);
    }
    return std::optional<fs::path>();
}

CommandResult<void> store(repo_index::Database& db, const repo_index::RepositoryPlace& place, std::int64_t now) {
    auto stored = from_database(repo_index::upsert_repository(db, place, now));
    if (!stored) return fail(std::move(stored.error()));
    // An upsert can succeed as a statement and still report another outcome; callers go on to use
    // the row, so that counts as a failure here.
    if (*stored != repo_index::UpsertOutcome::stored)
        return fail(internal_no_detail("a repository opened by path was not stored"));
    return {};
}

// The entry of a repository that neither a row nor a project knows.
repo_index::RepoEntry unstored_entry(const git_core::summary::RepoDescription& d, const fs::path& normalised,
                                     const std::optional<fs::path>& parent, repo_index::RepoSummary summary) {
    repo_index::RepoEntry e;
    e.path = repo_index::path_text(normalised);
    // A path such as "/" has no filename, so the name git_core gave is used; "/srv/app" gives
    // "app".
    e.name = normalised.has_filename() ? text::lossy_utf8(normalised.filename().native()) : d.name;
    e.kind = kind_of(d.is_linked_worktree);
    if (parent) e.parent_path = repo_index::path_text(*parent);
    e.summary = std::move(summary);
    return e;
}

}  // namespace

repo_index::RepoSummary stored_summary(const git_core::summary::RepoSummary& s) {
    repo_index::RepoSummary out;
    out.current_branch = s.current_branch;
    out.detached = s.detached;
    if (s.upstream)
        out.upstream = repo_index::RepoUpstream{s.upstream->name, s.upstream->remote, s.upstream->branch,
                                                s.upstream->push_remote};
    out.ahead = s.ahead;
    out.behind = s.behind;
    out.operation = operation_of(s.operation);
    out.fetched_at = s.fetched_at;
    out.last_commit_at = s.last_commit_at;
    out.last_commit_subject = s.last_commit_subject;
    out.dirty = s.dirty;
    return out;
}

CommandResult<repo_index::RepoEntry> refresh_repository_entry(AppState& state, const fs::path& path, bool dirty,
                                                              const git_core::cli::ReadCancelFlag& cancel) {
    // The cheaper form leaves the dirty state out of account; it is then taken from the stored row
    // further down.
    auto described = dirty ? git_core::summary::describe(path, cancel) : git_core::summary::describe_head(path, cancel);
    if (!described) {
        CommandError error = CommandError::from_engine(std::move(described.error()));
        // Only a repository that is gone marks its row as missing; other failures, a cancellation
        // among them, leave the index as it was.
        if (error.code != "repo.not_found") return fail(std::move(error));
        auto marked = with_slot(state, [&](repo_index::Database& db) -> CommandResult<int> {
            // No root was resolved, so the path as the caller gave it, rebuilt, is the only key at
            // hand.
            return from_database(repo_index::set_missing(db, rebuild_path(path), true));
        });
        // A database failure here replaces the "repo.not_found" answer; otherwise the caller gets
        // git's original error.
        if (!marked) return fail(std::move(marked.error()));
        return fail(std::move(error));
    }
    const auto& d = *described;
    fs::path root = rebuild_path(d.root);
    std::optional<fs::path> parent;
    if (d.parent_path) parent = rebuild_path(*d.parent_path);
    fs::path normalised = normalize_repo_path(root);
    std::int64_t now = repo_index::unix_now();
    repo_index::RepoSummary summary = stored_summary(d.summary);

    return with_slot(state, [&](repo_index::Database& db) -> CommandResult<repo_index::RepoEntry> {
        // If both spellings have a row, the one under the rebuilt root is refreshed.
        auto key = existing_key(db, {root, normalised});
        if (!key) return fail(std::move(key.error()));
        if (!*key) {
            auto held = member_key(db, {normalised, root});
            if (!held) return fail(std::move(held.error()));
            // Nothing is written for a repository the index does not know: the caller gets an
            // entry built from git's answer alone.
            if (!*held) return unstored_entry(d, normalised, parent, summary);
            // The new row takes the spelling the membership already uses, so the two match, and
            // `key` then points the statements below at it.
            repo_index::RepositoryPlace place{**held, d.name, {}, parent, kind_of(d.is_linked_worktree)};
            if (auto stored = store(db, place, now); !stored) return fail(std::move(stored.error()));
            key = held;
        }
        if (!dirty) {
            auto row = from_database(repo_index::repository(db, **key));
            if (!row) return fail(std::move(row.error()));
            // update_summary is given the whole summary, so the earlier dirty value is carried
            // over: a row holding true keeps true after a refresh that did not look.
            summary.dirty = *row ? (*row)->summary.dirty : std::nullopt;
        }
        if (auto updated = from_database(repo_index::update_summary(db, **key, summary, now)); !updated)
            return fail(std::move(updated.error()));
        // Read back rather than assembled here, so the answer is the row as the database now holds
        // it.
        auto row = from_database(repo_index::repository(db, **key));
        if (!row) return fail(std::move(row.error()));
        if (!*row) return fail(internal_no_detail("the refreshed entry vanished"));
        return std::move(**row);
    });
}

void record_open(AppState& state, const fs::path& root) {
    // This flag is never set, so recording an open cannot be cancelled.
    git_core::cli::ReadCancelFlag never{false};
    // Called on the spot, so that both steps can return early into one result; a failure is logged
    // below and does not reach the caller.
    auto recorded = [&]() -> CommandResult<void> {
        auto refreshed = refresh_repository_entry(state, root, false, never);
        if (!refreshed) return fail(std::move(refreshed.error()));
        return with_slot(state, [&](repo_index::Database& db) -> CommandResult<void> {
            auto marked = from_database(repo_index::mark_opened(db, rebuild_path(root), repo_index::unix_now()));
            if (!marked) return fail(std::move(marked.error()));
            return {};
        });
    }();
    if (!recorded)
        platform::log::event(kTarget, platform::log::Level::warn, "the index could not record the open",
                             {{"error", recorded.error().message + " (" + recorded.error().code + ")"}});
}

CommandResult<ProjectPlace> place_project(AppState& state, const fs::path& path,
                                          const git_core::cli::ReadCancelFlag& cancel) {
    auto place = git_core::summary::repository_place(path);
    if (!place) return fail(CommandError::from_engine(std::move(place.error())));
    fs::path root = rebuild_path(place->root);
    fs::path normalised = normalize_repo_path(root);
    std::optional<fs::path> parent;
    if (place->parent_path) parent = normalize_repo_path(*place->parent_path);
    // The place lookup takes no cancel flag, so this is the one point where a cancel is noticed;
    // it comes before the first write, and from here the call runs to its end.
    if (cancel.load()) return fail(CommandError::from_engine(git_core::Cancelled{}));
    std::int64_t now = repo_index::unix_now();

    return with_slot(state, [&](repo_index::Database& db) -> CommandResult<ProjectPlace> {
        // Here the normalised spelling is preferred, the reverse of the refresh. A row found under
        // either keeps its key; a new one is stored under the normalised path.
        auto found = existing_key(db, {normalised, root});
        if (!found) return fail(std::move(found.error()));
        fs::path key = *found ? **found : normalised;
        std::string name = key.has_filename() ? text::lossy_utf8(key.filename().native()) : place->name;
        repo_index::RepositoryPlace stored{key, name, {}, parent, kind_of(place->is_linked_worktree)};
        // The row must be stored before the project is ensured for the same key; an empty project
        // answer after that is reported as an internal error.
        if (auto ok = store(db, stored, now); !ok) return fail(std::move(ok.error()));
        auto project = from_database(repo_index::ensure_project_for_path(db, key, now));
        if (!project) return fail(std::move(project.error()));
        if (!*project) return fail(internal_no_detail("the opened entry vanished"));
        // The key goes back with the project, as it may differ from the path the caller passed in.
        return ProjectPlace{std::move(**project), key.native()};
    });
}

}  // namespace app
