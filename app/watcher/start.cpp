/*
 * Turns a repository's paths into a running watcher. targets or repository_targets first builds a
 * WatchContext; start then registers its folders with a new FsWatcher, which asks excluded_folder
 * what to leave out, and only after that spawns the thread that runs run_loop. That loop and the
 * RunningWatcher share the FsWatcher and the folder-role flag, and through these two the owner
 * wakes the loop, changes its role and ends it. Failures come back as FsError values, and a
 * registration error returns before there is a thread to join.
 */
#include "app/watcher/start.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/libgit2/read_again.hpp"
#include "git_core/repository/repository.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"

#include <git2.h>

#include <algorithm>
#include <system_error>

namespace app::watcher {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::watcher";

// A path that cannot be resolved keeps its given spelling, so the canonical fields of a context
// are filled in either way.
std::filesystem::path canonical_or_given(const std::filesystem::path& p) { return platform::canonical(p).value_or(p); }

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) { return path_key(a) == path_key(b); }

bool is_folder(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

// Takes the repository lock itself. An unreadable index is logged and answers an empty list, which
// makes excluded_folder treat the top-level build folders as untracked and leave them unwatched.
std::vector<std::string> tracked_build_folders(const git_core::Repository& repo) {
    static const std::vector<std::string> names(std::begin(kBuildFolders), std::end(kBuildFolders));
    auto locked = repo.lock();
    git_index* index = nullptr;
    if (git_core::git2::read_index_again_while_changing(locked.raw, &index) < 0) {
        if (index) git_index_free(index);
        platform::log::event(kTarget, platform::log::Level::warn,
                             "the index could not tell which build folders are tracked",
                             {{"error", git_core::EngineError::other(git_core::git2::last_message()).message()}});
        return {};
    }
    auto tracked = git_core::folder_name(index, names);
    git_index_free(index);
    return tracked;
}

// Whether `c` names an object store: "<git dir>/objects" seen through the work
// tree (".git/objects", also of a nested repository).
bool object_store_below(const Components& c) {
    // Looks for the two names side by side at any depth: "sub/.git/objects/ab" matches at i = 1.
    // Writing i + 1 < size, not i < size - 1, keeps an empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
        if (c[i] == ".git" && c[i + 1] == "objects") return true;
    return false;
}

}  // namespace

RunningWatcher::RunningWatcher(std::shared_ptr<platform::FsWatcher> fs, std::shared_ptr<std::atomic<bool>> folder_role,
                               platform::Thread thread, std::filesystem::path root)
    : fs_(std::move(fs)), folder_role_(std::move(folder_role)), thread_(std::move(thread)), root_(std::move(root)) {}

RunningWatcher::~RunningWatcher() {
    // Closing comes before the join because the close is what lets the loop end; joined first, the
    // thread could go on waiting for events. The destructor blocks until the loop has returned.
    fs_->close();
    if (thread_.joinable()) thread_.join();
}

void RunningWatcher::become_folder_watcher() {
    // The flag is stored before the wake, so the loop finds the new role when it comes round.
    folder_role_->store(true);
    fs_->wake();
}

WatchContext targets(std::filesystem::path root, std::filesystem::path git_dir, std::filesystem::path common_dir) {
    WatchContext c;
    // The canonical forms are worked out before the moves below empty the parameters.
    c.canonical_root = canonical_or_given(root);
    c.canonical_git_dir = canonical_or_given(git_dir);
    c.canonical_common_dir = canonical_or_given(common_dir);
    c.root = std::move(root);
    c.git_dir = std::move(git_dir);
    c.common_dir = std::move(common_dir);
    return c;
}

WatchContext repository_targets(const git_core::Repository& repo) {
    std::filesystem::path git_dir;
    std::filesystem::path common_dir;
    {
        // libgit2 owns the returned strings, so they are turned into paths under the lock. The
        // scope ends before tracked_build_folders, which takes the lock again.
        auto locked = repo.lock();
        git_dir = platform::rebuild_from_components(git_repository_path(locked.raw));
        common_dir = platform::rebuild_from_components(git_repository_commondir(locked.raw));
    }
    auto tracked = tracked_build_folders(repo);
    WatchContext c = targets(repo.root(), std::move(git_dir), std::move(common_dir));
    c.tracked_build_folders = std::move(tracked);
    return c;
}

bool excluded_folder(const WatchContext& context, const std::filesystem::path& dir) {
    const std::string& text = dir.native();
    // Below the git directory only this block decides. With git_dir /r/.git, "objects" and
    // "modules/lib/objects" are excluded, while "modules/lib/refs/heads/objects" is kept: it holds
    // references of branches named objects/....
    if (auto c = relative_components(text, context.git_dir.native())) {
        if (c->size() == 1 && c->front() == "objects") return true;
        // A submodule's own object store below "modules".
        return c->size() >= 3 && c->front() == "modules" && c->back() == "objects" &&
               std::find(c->begin(), c->end(), std::string_view("refs")) == c->end();
    }
    auto c = relative_components(text, context.root.native());
    // The root itself, with no components, and folders outside the work tree are kept.
    if (!c || c->empty()) return false;
    if (object_store_below(*c)) return true;
    // A folder with a build folder's name deeper in the tree has more than one component and stays
    // watched.
    if (c->size() != 1) return false;
    std::string_view first = c->front();
    bool build = std::find(std::begin(kBuildFolders), std::end(kBuildFolders), first) != std::end(kBuildFolders);
    return build && std::find(context.tracked_build_folders.begin(), context.tracked_build_folders.end(), first) ==
                        context.tracked_build_folders.end();
}

namespace {

using Registered = std::expected<void, platform::FsError>;

// A linked worktree: the shared directory's own files, its references and
// worktree records, never its object store.
Registered watch_common_dir(platform::FsWatcher& watcher, const std::filesystem::path& common_dir) {
    // The shared directory is not watched recursively as a whole, since that would descend into
    // its objects: excluded_folder knows object stores only relative to git_dir or the work tree.
    const std::pair<std::filesystem::path, platform::Recursion> shared[] = {
        {common_dir, platform::Recursion::non_recursive},
        {common_dir / "refs", platform::Recursion::recursive},
        {common_dir / "info", platform::Recursion::non_recursive},
        {common_dir / "worktrees", platform::Recursion::recursive},
        {common_dir / "logs" / "refs", platform::Recursion::non_recursive},
    };
    for (const auto& [dir, mode] : shared) {
        // Not each repository has all of these folders, so a missing one is skipped and is no
        // error. A failed add ends the registration at once.
        if (!is_folder(dir)) continue;
        if (auto added = watcher.add(dir, mode); !added) return std::unexpected(added.error());
    }
    return {};
}

// The work tree, the git directory when it is not the work tree's ".git",
// and the shared directory of a linked worktree.
Registered watch_folders(platform::FsWatcher& watcher, const WatchContext& context) {
    if (auto added = watcher.add(context.root, platform::Recursion::recursive); !added)
        return std::unexpected(added.error());
    // The recursive watch on the root already covers /r/.git. A linked worktree has its git
    // directory elsewhere, such as /main/.git/worktrees/w, with /main/.git as the shared
    // directory, so both need watches of their own.
    if (!same_path(context.git_dir, context.root / ".git")) {
        if (auto added = watcher.add(context.git_dir, platform::Recursion::recursive); !added)
            return std::unexpected(added.error());
    }
    if (!same_path(context.common_dir, context.git_dir)) return watch_common_dir(watcher, context.common_dir);
    return {};
}

std::expected<platform::Thread, platform::FsError> start_loop(LoopInput input) {
    // The shared pointer keeps the lambda copyable whatever LoopInput holds. The input is moved
    // out of it, so the body can run only once.
    auto thread = platform::spawn_thread(
        platform::ThreadSpec{kThreadName},
        [input = std::make_shared<LoopInput>(std::move(input))]() mutable { run_loop(std::move(*input)); });
    if (!thread) {
        return std::unexpected(platform::FsError{
            platform::FsErrorKind::io, "the watcher thread could not be started: " + thread.error().message(), {}});
    }
    return std::move(*thread);
}

}  // namespace

std::expected<std::unique_ptr<RunningWatcher>, platform::FsError> start(WatchContext context, IndexBaseline baseline,
                                                                        Emit emit) {
    // The filter shares a copy of its own, because the original context is moved into the loop
    // below while the FsWatcher can still call the filter.
    auto shared_context = std::make_shared<const WatchContext>(context);
    auto fs = platform::FsWatcher::create(
        [shared_context](const std::filesystem::path& dir) { return excluded_folder(*shared_context, dir); });
    if (!fs) return std::unexpected(fs.error());
    std::shared_ptr<platform::FsWatcher> watcher = *fs;
    if (auto added = watch_folders(*watcher, context); !added) return std::unexpected(added.error());

    auto folder_role = std::make_shared<std::atomic<bool>>(false);
    // Copied out before the context is moved away in the next statement.
    std::filesystem::path root = context.root;
    auto thread = start_loop(LoopInput{std::move(baseline), watcher, std::move(emit), std::move(context), folder_role});
    if (!thread) return std::unexpected(thread.error());
    return std::make_unique<RunningWatcher>(std::move(watcher), std::move(folder_role), std::move(*thread),
                                            std::move(root));
}

}  // namespace app::watcher
