// Narrowing a working-tree diff to the paths that git's status names.
#include "git_core/cli/runner.hpp"
#include "git_core/diff/internal.hpp"
#include "git_core/diff/pages.hpp"
#include "git_core/status/status.hpp"

#include "git_core/text.hpp"
#include "platform/log.hpp"
#include "platform/regular_file.hpp"

#include <sys/stat.h>

#include <cstring>
#include <unordered_map>

namespace git_core::diff {

namespace {

inline constexpr std::size_t kMaxStatusPathspecBytes = 16384;
inline constexpr std::size_t kCancelStride = 1024;
inline constexpr std::uint32_t kWholeWalkMaxEntries = 30000;

using platform::log::Level;

bool ignore_submodules_none(const Repository& repo) {
    auto locked = repo.lock();
    git2::Config config;
    if (git_repository_config(config.out(), locked.raw) != 0) return false;
    git2::Buf buf;
    bool none = false;
    if (git_config_get_string_buf(&buf.b, config.get(), "diff.ignoreSubmodules") == 0) {
        std::string_view v = trim(buf.view());
        none = v.size() == 4 && (v[0] | 0x20) == 'n' && (v[1] | 0x20) == 'o' && (v[2] | 0x20) == 'n' &&
               (v[3] | 0x20) == 'e';
    }
    git_error_clear();
    return none;
}

// What follows the first `fields` space-separated fields of `record`.
std::string_view after_fields(std::string_view record, int fields) {
    std::size_t pos = 0;
    for (int i = 0; i < fields && pos != std::string_view::npos; ++i) {
        pos = record.find(' ', pos);
        if (pos != std::string_view::npos) ++pos;
    }
    return pos == std::string_view::npos ? std::string_view() : record.substr(pos);
}

std::string_view third_field(std::string_view record) {
    std::string_view rest = after_fields(record, 2);
    return rest.substr(0, rest.find(' '));
}

bool has_git_entry(const std::string& workdir, std::string_view folder) {
    struct stat st {};
    std::string p = workdir + std::string(folder) + "/.git";
    return ::lstat(p.c_str(), &st) == 0;
}

// The entry count in the index file's header: nothing when the file holds no
// index we know, 0 when there is none yet.
std::optional<std::uint32_t> index_entry_count(const Repository& repo) {
    std::filesystem::path file;
    {
        auto locked = repo.lock();
        file = std::filesystem::path(git_repository_path(locked.raw)) / "index";
    }
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return error ? std::nullopt : std::optional(0u);
    auto start = platform::read_regular(file, 11);
    if (!start || start->size() < 12 || std::memcmp(start->data(), "DIRC", 4) != 0) return std::nullopt;
    const auto* header = reinterpret_cast<const unsigned char*>(start->data());
    return static_cast<std::uint32_t>(header[8]) << 24 | static_cast<std::uint32_t>(header[9]) << 16 |
           static_cast<std::uint32_t>(header[10]) << 8 | static_cast<std::uint32_t>(header[11]);
}

// The whole work tree against the index of a small tree: libgit2 walks it
// sooner than git's status starts and answers, and a long list of literal
// paths slows libgit2's walk more than it saves. Larger trees, and diffs
// restricted to some paths, still take the narrowing.
bool whole_walk_is_sooner(const Repository& repo, const WorkingTreeTarget& target,
                          const std::optional<std::vector<std::string>>& pathspecs) {
    if (pathspecs || !std::holds_alternative<BaseIndex>(target.base)) return false;
    auto entries = index_entry_count(repo);
    return entries && *entries <= kWholeWalkMaxEntries;
}

void warn_once(const EngineError& error) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        platform::log::event(kTarget, Level::warn, "git's status failed; working-tree diffs walk the whole tree",
                             {{"error", error.message()}});
}

// The pathspecs git's status is given: none (the whole tree) when they would
// not fit its command line.
std::vector<std::string> status_pathspecs(const std::optional<std::vector<std::string>>& pathspecs) {
    std::vector<std::string> specs;
    if (pathspecs) {
        std::size_t bytes = 0;
        for (const auto& p : *pathspecs) bytes += p.size() + 1;
        if (bytes <= kMaxStatusPathspecBytes) specs = *pathspecs;
    }
    return specs;
}

// Whether libgit2 can take `changed` as a list of literal paths; logs why not.
bool listable(const std::vector<ChangedPath>& changed) {
    if (changed.size() > kMaxNarrowPaths) {
        platform::log::event(kTarget, Level::debug,
                             "more paths than the list takes: the diff walks the whole working tree",
                             {{"count", changed.size()}});
        return false;
    }
    for (const auto& c : changed) {
        if (!literal_safe(c.path, c.folder)) {
            platform::log::event(kTarget, Level::debug,
                                 "a path libgit2 would not match literally: the diff walks the whole working tree",
                                 {{"path", lossy_utf8(c.path)}});
            return false;
        }
    }
    return true;
}

// Whether a folder holds a ".git" entry, looked at once per folder.
using NestedFolders = std::unordered_map<std::string, bool>;

// Lists an untracked path, or the folder of the nested repository it lies in
// (libgit2 reports that folder, not the files below it). False, logged, when
// the list cannot hold it.
bool add_untracked(const std::string& path, const std::string& workdir, NestedFolders& nested,
                   std::vector<std::string>& out) {
    if (!is_valid_utf8(path)) {
        platform::log::event(kTarget, Level::debug,
                             "a path this platform cannot spell: the diff walks the whole working tree",
                             {{"path", lossy_utf8(path)}});
        return false;
    }
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos && slash + 1 < path.size();
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        auto [it, fresh] = nested.try_emplace(folder, false);
        if (fresh) it->second = has_git_entry(workdir, folder);
        if (!it->second) continue;
        if (!literal_safe(folder + "/", true)) {
            platform::log::event(kTarget, Level::debug,
                                 "a folder libgit2 would not match literally: the diff walks the whole working tree",
                                 {{"path", lossy_utf8(folder)}});
            return false;
        }
        out.push_back(folder + "/");
        return true;
    }
    out.push_back(path);
    return true;
}

// git's changed paths split: the tracked ones, and the untracked files and
// nested repositories' folders in the form libgit2 lists them. Nothing when
// the diff must walk the whole working tree.
struct SplitPaths {
    std::vector<std::string> tracked;
    UntrackedList untracked;
};

Result<std::optional<SplitPaths>> split_paths(const Repository& repo, const std::vector<ChangedPath>& changed,
                                              const cli::ReadCancelFlag& cancel) {
    std::string workdir = repo.root().string();
    if (!workdir.ends_with('/')) workdir += '/';
    NestedFolders nested;
    SplitPaths out;
    std::vector<std::string> one;
    for (std::size_t i = 0; i < changed.size(); ++i) {
        if (i % kCancelStride == 0 && cancel.load()) return fail(Cancelled{});
        const ChangedPath& c = changed[i];
        if (!c.untracked) {
            out.tracked.push_back(c.path);
            continue;
        }
        one.clear();
        if (!add_untracked(c.path, workdir, nested, one)) return std::nullopt;
        (one.back().ends_with('/') ? out.untracked.folders : out.untracked.files).push_back(std::move(one.back()));
    }
    sort_unique(out.tracked);
    sort_unique(out.untracked.files);
    sort_unique(out.untracked.folders);
    return std::optional(std::move(out));
}

// The literal path list of `changed`; nothing when the diff must walk the
// whole working tree.
Result<std::optional<std::vector<std::string>>> literal_paths(const Repository& repo,
                                                              const std::vector<ChangedPath>& changed,
                                                              const cli::ReadCancelFlag& cancel) {
    auto split = split_paths(repo, changed, cancel);
    if (!split) return fail(std::move(split.error()));
    if (!*split) return std::nullopt;
    std::vector<std::string> out = std::move((*split)->tracked);
    for (auto* part : {&(*split)->untracked.files, &(*split)->untracked.folders})
        out.insert(out.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
    sort_unique(out);
    if (out.size() > kMaxNarrowPaths) return std::nullopt;
    return std::optional(std::move(out));
}

// A list without hunks of the whole work tree against the index: its
// untracked files are read by the engine from git's status, not found by
// libgit2's walk, which takes several times as long.
bool untracked_from_status(const WorkingTreeTarget& target, const DiffOptions& options,
                           const std::optional<std::vector<std::string>>& pathspecs) {
    return std::holds_alternative<BaseIndex>(target.base) && !options.hunks && !pathspecs;
}

}  // namespace

std::vector<ChangedPath> parse_changed_paths(std::string_view out) {
    std::vector<ChangedPath> paths;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\0', pos);
        if (end == std::string_view::npos) end = out.size();
        std::string_view record = out.substr(pos, end - pos);
        pos = end + 1;
        if (record.empty()) continue;
        char tag = record[0];
        if (tag == '1' || tag == '2' || tag == 'u') {
            int fields = tag == '1' ? 8 : tag == '2' ? 9 : 10;
            ChangedPath p{std::string(after_fields(record, fields)), false, third_field(record).starts_with('S')};
            paths.push_back(std::move(p));
            if (tag == '2') {  // the old path follows as its own record
                std::size_t skip = out.find('\0', pos);
                pos = skip == std::string_view::npos ? out.size() : skip + 1;
            }
        } else if (tag == '?' && record.size() > 2) {
            std::string path(record.substr(2));
            bool folder = path.ends_with('/');
            paths.push_back({std::move(path), true, folder});
        }
    }
    return paths;
}

Result<std::optional<std::vector<ChangedPath>>> status_changed_paths(const cli::GitProgram& git, const Repository& repo,
                                                                     bool untracked,
                                                                     const std::vector<std::string>& pathspecs,
                                                                     const cli::ReadCancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::status", "changed_paths",
                             {{"untracked", untracked}, {"pathspecs", pathspecs.size()}});
    std::vector<std::string> args{untracked ? "--untracked-files=all" : "--untracked-files=no", "--ignored=no",
                                  "--no-renames"};
    if (!untracked && ignore_submodules_none(repo)) args.emplace_back("--ignore-submodules=none");
    auto run = status::run_porcelain(git, repo, args, pathspecs, cancel);
    if (!run) return fail(std::move(run.error()));
    if (std::holds_alternative<status::NotStarted>(*run)) return std::nullopt;
    return std::optional(parse_changed_paths(std::get<std::string>(*run)));
}

Result<Narrowing> working_tree_paths(const cli::GitProgram& git, const Repository& repo, const DiffTarget& resolved,
                                     const DiffOptions& options,
                                     const std::optional<std::vector<std::string>>& pathspecs,
                                     const cli::ReadCancelFlag& cancel) {
    const auto* wt = std::get_if<WorkingTreeTarget>(&resolved);
    if (!wt) return Narrowing{};
    platform::log::Span span(kTarget, "working_tree_paths");
    bool list = untracked_from_status(*wt, options, pathspecs);
    if (whole_walk_is_sooner(repo, *wt, pathspecs)) {
        platform::log::event(kTarget, Level::debug, "a small index: the diff walks the whole working tree");
        return Narrowing{std::nullopt, std::nullopt, list};
    }
    bool untracked = std::holds_alternative<BaseIndex>(wt->base);
    auto status = status_changed_paths(git, repo, untracked, status_pathspecs(pathspecs), cancel);
    if (!status) {
        if (status.error().is<Cancelled>() || cancel.load()) return fail(Cancelled{});
        warn_once(status.error());
        platform::log::event(kTarget, Level::debug, "git's status failed: the diff walks the whole working tree",
                             {{"error", status.error().message()}});
        return Narrowing{};
    }
    if (!*status) {
        platform::log::event(kTarget, Level::debug, "git could not be started: the diff walks the whole working tree");
        return Narrowing{};
    }
    if (!listable(**status)) return Narrowing{};
    if (list) {
        auto split = split_paths(repo, **status, cancel);
        if (!split) return fail(std::move(split.error()));
        if (!*split) return Narrowing{};
        return Narrowing{std::move((*split)->tracked), std::move((*split)->untracked), false};
    }
    auto paths = literal_paths(repo, **status, cancel);
    if (!paths) return fail(std::move(paths.error()));
    return Narrowing{std::move(*paths), std::nullopt, false};
}

// The untracked files that `git status -uall` names, as git lists them
// without its status's look at every tracked file: `git ls-files --others
// --exclude-standard`. Nothing when git could not be started.
Result<std::optional<std::vector<ChangedPath>>> untracked_paths(const cli::GitProgram& git, const Repository& repo,
                                                                const cli::ReadCancelFlag& cancel) {
    if (cancel.load()) return fail(Cancelled{});
    std::string git_dir, work_tree;
    {
        auto locked = repo.lock();
        git_dir = git_repository_path(locked.raw);
        const char* wd = git_repository_workdir(locked.raw);
        work_tree = wd ? wd : repo.root().string();
    }
    cli::Args args{"--no-optional-locks",
                   "--git-dir=" + git_dir,
                   "--work-tree=" + work_tree,
                   "ls-files",
                   "--others",
                   "--exclude-standard",
                   "-z"};
    auto run = cli::read_run([&] { return cli::run_git_cancellable(git, repo.root(), args, cancel); });
    if (!run) {
        if (run.error().is<GitNotStarted>()) return std::nullopt;
        return fail(std::move(run.error()));
    }
    if (!run->success()) return fail(GitFailed{run->status, cli::display_args(args), run->err});
    std::vector<ChangedPath> paths;
    std::string_view out = run->out;
    for (std::size_t pos = 0; pos < out.size();) {
        std::size_t end = std::min(out.find('\0', pos), out.size());
        if (end > pos) {
            std::string path(out.substr(pos, end - pos));
            bool folder = path.ends_with('/');
            paths.push_back({std::move(path), true, folder});
        }
        pos = end + 1;
    }
    return std::optional(std::move(paths));
}

Result<UntrackedReply> status_untracked(const cli::GitProgram& git, const Repository& repo,
                                        const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "status_untracked");
    auto status = untracked_paths(git, repo, cancel);
    if (!status) {
        if (status.error().is<Cancelled>() || cancel.load()) return fail(Cancelled{});
        warn_once(status.error());
        return UntrackedReply{};
    }
    if (!*status || !listable(**status)) return UntrackedReply{};
    auto split = split_paths(repo, **status, cancel);
    if (!split) return fail(std::move(split.error()));
    if (!*split) return UntrackedReply{};
    return UntrackedReply{std::move((*split)->untracked)};
}

}  // namespace git_core::diff
