/*
 * Lists the changed files by running git status in its porcelain v2 form and parsing the
 * NUL-separated records. The list function drives it: run_porcelain checks HEAD and runs git,
 * parse_porcelain makes the rows, then sort_rows and merge_rows bring them to one row a path. The
 * sort must come before the merge, which compares only neighbours. If git cannot be started,
 * list_libgit2 answers instead; other failures go back to the caller.
 */
#include "git_core/status/status.hpp"

#include "git_core/cli/runner.hpp"
#include "git_core/libgit2/error_kind.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"

#include <git2.h>

#include <algorithm>
#include <mutex>

namespace git_core::status {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::status";

// The dot that git writes for an unchanged side falls to the default and gives nothing.
std::optional<ChangeKind> letter_kind(char c) {
    switch (c) {
        case 'A': return ChangeKind::added;
        case 'M': return ChangeKind::modified;
        case 'D': return ChangeKind::deleted;
        case 'R': return ChangeKind::renamed;
        case 'C': return ChangeKind::copied;
        case 'T': return ChangeKind::type_changed;
        default: return std::nullopt;
    }
}

// What follows the `n`th space of `rest`; nothing when there are fewer.
std::optional<std::string_view> after_spaces(std::string_view rest, int n) {
    std::size_t at = 0;
    // Only n spaces are counted, so later ones stay in the result: "x y my file" with n = 2 gives
    // "my file".
    for (int i = 0; i < n; ++i) {
        std::size_t space = rest.find(' ', at);
        if (space == std::string_view::npos) return std::nullopt;
        at = space + 1;
    }
    return rest.substr(at);
}

std::string_view first_field(std::string_view rest) { return rest.substr(0, rest.find(' ')); }

// Logs git's error output of a successful run: warn the first time, debug after.
void log_warned(std::string_view err) {
    std::string_view trimmed = trim(err);
    if (trimmed.empty()) return;
    static std::once_flag first;
    // Set only by the call that ran the once block, so the first warning is not logged again at
    // debug level.
    bool logged = false;
    std::call_once(first, [&] {
        platform::log::event(kTarget, platform::log::Level::warn, "git status warned", {{"stderr", trimmed}});
        logged = true;
    });
    if (!logged) platform::log::event(kTarget, platform::log::Level::debug, "git status warned", {{"stderr", trimmed}});
}

void log_fallback_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::log::event(kTarget, platform::log::Level::warn,
                             "git could not be started; the status falls back to libgit2");
    });
}

}  // namespace

// The first letter is the staged side and the second the unstaged: "M." gives modified and
// nothing, ".D" nothing and deleted. A code that is too short leaves the rest empty.
KindPair decode_xy(std::string_view code) {
    KindPair out;
    if (code.size() >= 1) out.first = letter_kind(code[0]);
    if (code.size() >= 2) out.second = letter_kind(code[1]);
    return out;
}

Result<void> check_head_commit(git_repository* repo) {
    git_reference* head = nullptr;
    // A HEAD that does not resolve, as in a repository with no commits, is no error here; only a
    // HEAD that names a commit which fails to load is.
    if (git_repository_head(&head, repo) != 0) return {};
    const git_oid* target = git_reference_target(head);
    if (!target) {
        git_reference_free(head);
        return {};
    }
    // Copied because target points into the reference, which is freed on the next line while the
    // id is still needed.
    git_oid id = *target;
    git_reference_free(head);
    git_commit* commit = nullptr;
    int rc = git_commit_lookup(&commit, repo, &id);
    if (rc == 0) {
        git_commit_free(commit);
        return {};
    }
    return fail(git2::object_error(oid_text(id), rc));
}

Result<RunOutcome> run_porcelain(const cli::GitProgram& git, const Repository& repo,
                                 const std::vector<std::string>& options, const std::vector<std::string>& paths,
                                 const cli::ReadCancelFlag& cancel) {
    if (cancel.load()) return fail(Cancelled{});
    std::string git_dir, work_tree;
    {
        // The lock covers only the libgit2 reads. The paths are copied into strings so that it can
        // be released before git runs.
        auto locked = repo.lock();
        if (auto head = check_head_commit(locked.raw); !head) return fail(std::move(head.error()));
        git_dir = git_repository_path(locked.raw);
        const char* wd = git_repository_workdir(locked.raw);
        // A bare repository has no work tree, so the root stands in.
        work_tree = wd ? wd : repo.root().string();
    }
    // With --no-optional-locks git does not take the index lock just to save refreshed file times,
    // so this read does not get in the way of another git command.
    cli::Args args{"--no-optional-locks", "--git-dir=" + git_dir, "--work-tree=" + work_tree};
    // This is an option of git itself, so it has to come before the status subcommand.
    if (!paths.empty()) args.emplace_back("--literal-pathspecs");
    args.insert(args.end(), {"status", "--porcelain=v2", "-z"});
    args.insert(args.end(), options.begin(), options.end());
    if (!paths.empty()) {
        // Ends the options, so a path that begins with a dash is still read as a path.
        args.emplace_back("--");
        args.insert(args.end(), paths.begin(), paths.end());
    }
    auto run = cli::read_run([&] { return cli::run_git_cancellable(git, repo.root(), args, cancel); });
    if (!run) {
        // Returned as a value and not as an error, which lets the caller choose the libgit2
        // fallback.
        if (run.error().is<GitNotStarted>()) return RunOutcome{NotStarted{}};
        return fail(std::move(run.error()));
    }
    if (!run->success()) return fail(GitFailed{run->status, cli::display_args(args), run->err});
    log_warned(run->err);
    return RunOutcome{std::move(run->out)};
}

// Ignored files without untracked ones still ask for --untracked-files=all; parse_porcelain drops
// the unwanted ? records afterwards. Keep this in step with options_for, so that both ways of
// reading give the same kinds of rows.
std::vector<std::string> option_args(const StatusOptions& o) {
    return {
        o.include_untracked || o.include_ignored ? "--untracked-files=all" : "--untracked-files=no",
        o.include_ignored ? "--ignored=traditional" : "--ignored=no",
        o.renames ? "--renames" : "--no-renames",
    };
}

std::vector<StatusEntry> parse_porcelain(std::string_view output, bool keep_untracked) {
    std::vector<StatusEntry> rows;
    // Only a size hint: a rename uses two records for one row.
    rows.reserve(static_cast<std::size_t>(std::count(output.begin(), output.end(), '\0')));
    std::size_t at = 0;
    // The next non-empty record, or nothing at the end.
    auto next_record = [&]() -> std::optional<std::string_view> {
        while (at < output.size()) {
            std::size_t end = output.find('\0', at);
            if (end == std::string_view::npos) end = output.size();
            std::string_view record = output.substr(at, end - at);
            // May end up one past the end of the output when the last NUL is missing; the loop
            // test then stops.
            at = end + 1;
            if (!record.empty()) return record;
        }
        return std::nullopt;
    };
    while (auto record = next_record()) {
        char kind = (*record)[0];
        std::string_view rest = record->size() >= 2 && (*record)[1] == ' ' ? record->substr(2) : record->substr(1);
        StatusEntry row;
        switch (kind) {
            case '1':
            case '2': {
                std::optional<std::string_view> old_path;
                // The old path is a record of its own and is taken before any check. Otherwise
                // skipping a malformed rename would leave its old path to be read as the next
                // entry.
                if (kind == '2') old_path = next_record();
                // Seven fields stand before the path in an ordinary record: the XY code, the
                // submodule state, three modes and two object ids. A rename has an eighth, its
                // score. The path is everything after them, spaces included.
                auto path = after_spaces(rest, kind == '1' ? 7 : 8);
                if (!path || path->empty()) continue;
                auto [staged, unstaged] = decode_xy(first_field(rest));
                row.path = lossy_utf8(*path);
                if (old_path) row.old_path = lossy_utf8(*old_path);
                row.staged = staged;
                row.unstaged = unstaged;
                break;
            }
            case 'u': {
                // An unmerged record has nine fields first, as it carries four modes and three
                // object ids beside the code and submodule state.
                auto path = after_spaces(rest, 9);
                if (!path || path->empty()) continue;
                row.path = lossy_utf8(*path);
                row.unstaged = ChangeKind::unmerged;
                row.conflicted = true;
                break;
            }
            case '?':
                if (!keep_untracked || rest.empty()) continue;
                row.path = lossy_utf8(rest);
                row.untracked = true;
                break;
            case '!':
                if (rest.empty()) continue;
                row.path = lossy_utf8(rest);
                row.ignored = true;
                break;
            // Unknown record types, header lines among them, are passed over.
            default: continue;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// For equal paths the tracked row comes before the untracked one, so merge_rows folds the
// untracked row into it. Otherwise equal rows keep git's order.
void sort_rows(std::vector<StatusEntry>& rows) {
    if (rows.size() < 2) return;
    std::stable_sort(rows.begin(), rows.end(), [](const StatusEntry& a, const StatusEntry& b) {
        int c = a.path.compare(b.path);
        if (c != 0) return c < 0;
        return !a.untracked && b.untracked;
    });
}

// Compacts sorted rows in place, where kept is the last finished row. A staged deletion of a and
// an untracked a become one row with both marks. For a, a, b the second is folded in, b moves from
// index 2 to 1, and the list shrinks to 2.
void merge_rows(std::vector<StatusEntry>& rows) {
    if (rows.size() < 2) return;
    std::size_t kept = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        StatusEntry& first = rows[kept];
        StatusEntry& next = rows[i];
        if (next.path == first.path) {
            first.untracked |= next.untracked;
            first.ignored |= next.ignored;
            first.conflicted |= next.conflicted;
            // The first row's kinds and old path win; the next row only fills gaps.
            if (!first.staged) first.staged = next.staged;
            if (!first.unstaged) first.unstaged = next.unstaged;
            if (!first.old_path) first.old_path = std::move(next.old_path);
            continue;
        }
        // The test avoids moving a row onto itself while nothing has been folded yet.
        if (++kept != i) rows[kept] = std::move(next);
    }
    rows.resize(kept + 1);
}

Result<std::vector<StatusEntry>> list(const cli::GitProgram& git, const Repository& repo, const StatusOptions& options,
                                      const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "list");
    auto run = run_porcelain(git, repo, option_args(options), {}, cancel);
    if (!run) return fail(std::move(run.error()));
    if (std::holds_alternative<NotStarted>(*run)) {
        log_fallback_once();
        // The rows come back sorted and with one entry a path, so they skip the steps below.
        return list_libgit2(repo, options, cancel);
    }
    auto rows = parse_porcelain(std::get<std::string>(*run), options.include_untracked);
    sort_rows(rows);
    merge_rows(rows);
    return rows;
}

}  // namespace git_core::status
