/*
 * Carries the walk's steps into the index and turns them into stream messages. reconcile_folder is
 * the way in: it checks the cancel flag, applies summaries that are already waiting, then picks
 * the handle overload for the step's type. Candidate steps collect their paths in ctx.seen under
 * their scan root, and the FolderDone step of that root takes the set out to tell which former
 * project members are gone. A bool answer of true means stop, with the cause left in ctx.error or
 * ctx.page_failed unless the scan was cancelled.
 */
#include "app/scan/reconcile.hpp"

#include "app/scan/scan_json.hpp"
#include "app/database_access.hpp"
#include "platform/log.hpp"
#include "repo_index/clock.hpp"
#include "repo_index/folder_members.hpp"
#include "repo_index/normalize.hpp"
#include "repo_index/projects.hpp"
#include "repo_index/repos.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace app::scan {

namespace {

namespace fs = std::filesystem;
namespace event = scan_event;
using repo_index::path_text;
using repo_index::scan::rebuild_path;
// The design logs the scan as its command, scan_folders.
constexpr std::string_view kTarget = "talvoru_lib::commands::scan";

bool send(ScanContext& ctx, const nlohmann::ordered_json& page) {
    if (ctx.stream.finished() || !ctx.stream.page(page)) {
        ctx.page_failed = true;
        return true;
    }
    return false;
}

// The constant true lets a handler return this call directly, so keeping the error and stopping
// the walk go together.
bool record_error(ScanContext& ctx, repo_index::IndexError error) {
    ctx.error = CommandError::from_index(std::move(error));
    return true;
}

// Applies the results the workers have already sent, without waiting.
std::optional<CommandError> apply_waiting_results(ScanContext& ctx) {
    // The count is taken once, so results that arrive during the loop wait for the next step and
    // busy workers cannot hold up the walk.
    for (std::size_t waiting = ctx.results.waiting(); waiting > 0; --waiting) {
        auto result = ctx.results.recv_until(platform::Receiver<SummaryResult>::Clock::now());
        if (!result) break;
        if (auto failed = apply_summary(ctx.state, ctx.stream, *result)) return failed;
    }
    return std::nullopt;
}

bool handle(ScanContext& ctx, const step::FolderStarted& s) { return send(ctx, event::folder_started(s.folder)); }

bool handle(ScanContext& ctx, const step::Progress& s) {
    return send(ctx, event::progress(s.folder, s.scanned, s.found));
}

// The index is left alone: no FolderDone follows for this folder, so its members are not judged by
// a listing that failed.
bool handle(ScanContext& ctx, const step::FolderError& s) { return send(ctx, event::folder_error(s.folder, s.reason)); }

bool handle(ScanContext& ctx, const step::Candidate& c) {
    repo_index::RepositoryPlace place{rebuild_path(c.path), c.name, rebuild_path(c.scan_root), std::nullopt, c.kind};
    if (c.parent_path) place.parent_path = rebuild_path(*c.parent_path);
    // Noted before the upsert and under the rebuilt root's text, the same key the FolderDone step
    // looks up.
    ctx.seen[path_text(place.scan_root)].insert(path_text(place.path));

    auto recorded = with_database(
        ctx.state, [&](repo_index::Database& db) -> repo_index::Result<std::optional<repo_index::RepoEntry>> {
            auto stored = repo_index::upsert_repository(db, place, ctx.start_time);
            if (!stored) return std::unexpected(std::move(stored.error()));
            if (*stored == repo_index::UpsertOutcome::not_stored) return std::nullopt;  // the folder has no project
            return repo_index::repository(db, place.path);
        });
    if (!recorded) return record_error(ctx, std::move(recorded.error()));
    // An empty row means there is nothing to summarise or show; the walk goes on.
    if (!*recorded) return false;
    (void)ctx.jobs.send(place.path.native());  // a closed queue only loses the summary
    // "found" goes out before this repository's "updated", although the job is already queued:
    // results are applied on this same thread, at a later step or in the drain.
    return send(ctx, event::found(**recorded));
}

// The folder members the project had before this pass, in text order.
repo_index::Result<std::vector<std::string>> former_members(AppState& state, const std::string& folder) {
    return with_database(state, [&](repo_index::Database& db) -> repo_index::Result<std::vector<std::string>> {
        auto project = repo_index::project_for_folder(db, folder);
        if (!project) return std::unexpected(std::move(project.error()));
        // A folder without a project has no former members, which is not an error.
        if (!*project) return std::vector<std::string>{};
        return repo_index::member_paths(db, **project, "folder");
    });
}

// `present` covers a repository that is still on disk but was not reached in this pass, for
// example one below max_depth or under a name that is now skipped.
enum class Presence { seen, present, vanished };

// A member the pass did not record is gone when its ".git" is (the link
// itself counts), or when it is another spelling of a path the pass recorded.
Presence presence_of(const std::string& member, const std::unordered_set<std::string>& seen) {
    if (seen.contains(member)) return Presence::seen;
    struct stat st {};
    // Only ENOENT and ENOTDIR prove that the entry is gone. After any other error, such as a
    // denied permission, the member counts as present.
    if (::lstat((fs::path(member) / ".git").c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Presence::vanished : Presence::present;
    // The member's own text is not in `seen` at this point, so a hit means the pass recorded the
    // same repository under its normalized text.
    return seen.contains(path_text(repo_index::scan::normalize_repo_path(member))) ? Presence::vanished
                                                                                   : Presence::present;
}

bool handle(ScanContext& ctx, const step::FolderDone& d) {
    const fs::path folder = rebuild_path(d.folder);
    const std::string folder_text = path_text(folder);
    std::unordered_set<std::string> seen;
    // Taking the set out, not just reading it, lets a folder requested twice start its second walk
    // with an empty one. No entry means no candidates were found.
    if (auto node = ctx.seen.extract(folder_text)) seen = std::move(node.mapped());

    struct stat st {};
    // With the root itself gone, every member's lstat would fail with ENOENT and all would look
    // vanished. The step then reports no missing members and leaves the index as it is.
    if (::stat(folder.c_str(), &st) != 0) return send(ctx, event::folder_done(folder, d.found, {}));

    auto former = former_members(ctx.state, folder_text);
    if (!former) return record_error(ctx, std::move(former.error()));
    std::vector<std::string> present, vanished;
    for (auto& member : *former) {
        switch (presence_of(member, seen)) {
            // Its Candidate step has already taken it through upsert_repository.
            case Presence::seen: break;
            case Presence::present: present.push_back(std::move(member)); break;
            case Presence::vanished: vanished.push_back(std::move(member)); break;
        }
    }
    auto missing = with_database(ctx.state, [&](repo_index::Database& db) {
        return repo_index::reconcile_folder_members(db, folder_text, present, vanished, ctx.start_time);
    });
    if (!missing) return record_error(ctx, std::move(missing.error()));
    std::vector<std::string> listed = missing->value_or(std::vector<std::string>{});
    // Plain text order would put "/a-b" before "/a/b", since '-' sorts below '/'. By component "a"
    // comes before "a-b", so a folder's contents stay together.
    std::sort(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
        return fs::path(a) < fs::path(b);  // component by component
    });
    return send(ctx, event::folder_done(folder, d.found, listed));
}

}  // namespace

bool reconcile_folder(ScanContext& ctx, ScanStep step) {
    if (ctx.cancel->load()) return true;  // the drain turns it into the terminal error
    // Applying results between steps sends updates while the walk still runs. An index error here
    // ends the walk with the current step unhandled.
    if (auto failed = apply_waiting_results(ctx)) {
        ctx.error = std::move(*failed);
        return true;
    }
    return std::visit([&](const auto& s) { return handle(ctx, s); }, step);
}

// Shared by the walk and the drain after it. A failed summary is not an error of the scan: it is
// logged and stored through set_missing, and only index errors are returned.
std::optional<CommandError> apply_summary(AppState& state, PageStream& stream, const SummaryResult& result) {
    const fs::path path(result.path);
    bool not_found = false;
    if (!result.outcome) {
        const CommandError failure = CommandError::from_engine(result.outcome.error());
        platform::log::event(kTarget, platform::log::Level::debug, "summary failed",
                             {{"path", result.path}, {"error", failure.message}});
        // Only this code marks the repository as not found; any other failure passes false to
        // set_missing.
        not_found = failure.code == "repo.not_found";
    }
    auto row = with_database(
        state, [&](repo_index::Database& db) -> repo_index::Result<std::optional<repo_index::RepoEntry>> {
            auto written = result.outcome
                               ? repo_index::update_summary(db, path, *result.outcome, repo_index::unix_now())
                               : repo_index::set_missing(db, path, not_found);
            if (!written) return std::unexpected(std::move(written.error()));
            return repo_index::repository(db, path);
        });
    if (!row) return CommandError::from_index(std::move(row.error()));
    // The row can be absent by now, and then nothing is sent. The write stands even if the page is
    // not delivered.
    if (*row && !stream.finished()) (void)stream.page(event::updated(**row));
    return std::nullopt;
}

}  // namespace app::scan
