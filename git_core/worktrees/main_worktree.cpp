/*
 * Works out where the main worktree lies and runs git with its failures turned into errors.
 * main_worktree takes the folder from the listing and, where needed, a git directory argument,
 * which with_git_dir puts ahead of a command. The listing in turn uses main_worktree_root when the
 * repository was opened through a linked worktree.
 */
#include "git_core/worktrees/main_worktree.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/loose_reads.hpp"
#include "git_core/worktrees/worktrees.hpp"
#include "platform/paths.hpp"

#include <git2.h>

#include <algorithm>

namespace git_core::worktrees {

namespace {

// Joins with single spaces and without quoting: the text is for the error message and cannot be
// split back into arguments.
std::string joined(const cli::Args& args) {
    std::string text;
    for (const auto& a : args) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    return text;
}

}  // namespace

std::filesystem::path main_worktree_root(const std::filesystem::path& common_dir) {
    ensure_libgit2();
    git2::Config config;
    // Opens this one file alone, so the user's and the system's configuration have no say in the
    // answer.
    bool opened = git_config_open_ondisk(config.out(), (common_dir / "config").c_str()) == 0;
    if (opened) {
        git_config_entry* entry = nullptr;
        // The entry is just a test for presence. Its value may be relative to the git directory,
        // so libgit2 resolves it by opening the repository; if that fails, the folder's name
        // decides below.
        if (git_config_get_entry(&entry, config.get(), "core.worktree") == 0) {
            git_config_entry_free(entry);
            git2::Repo repo;
            if (open_checked(repo.out(), common_dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) == 0)
                if (const char* wd = git_repository_workdir(repo.get())) return platform::rebuild_from_components(wd);
        }
    }
    int bare = 0;
    if (!opened || git_config_get_bool(&bare, config.get(), "core.bare") != 0) bare = 0;
    std::filesystem::path dir = platform::rebuild_from_components(common_dir);
    // "/src/app/.git" gives "/src/app", while "/srv/app.git" or a bare repository gives the
    // directory itself.
    if (!bare && dir.has_parent_path() && dir.filename() == ".git") return dir.parent_path();
    return dir;
}

Result<MainWorktree> main_worktree(const Repository& repo, const cli::ReadCancelFlag& cancel) {
    std::string common;
    std::vector<Worktree> rows;
    {
        // The lock ends with this block, and the directory is copied because libgit2's pointer
        // belongs to the repository.
        auto locked = repo.lock();
        common = git_repository_commondir(locked.raw);
        auto listed = list_entries(locked.raw, cancel);
        if (!listed) return fail(std::move(listed.error()));
        rows = std::move(*listed);
    }
    auto main = std::find_if(rows.begin(), rows.end(), [](const Worktree& w) { return w.is_main; });
    if (main == rows.end()) return fail(EngineError::other("the repository lists no main worktree"));
    MainWorktree out{main->path, std::nullopt};
    // The main row carries the common directory as its path when there is no separate working
    // folder to name, and git then has to be told the directory.
    if (same_folder(main->path, common)) out.git_dir_argument = "--git-dir=" + common;
    return out;
}

cli::Args with_git_dir(const MainWorktree& main, const cli::Args& args) {
    cli::Args out;
    // This is an option of git itself, so it must stand before the subcommand.
    if (main.git_dir_argument) out.push_back(*main.git_dir_argument);
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

namespace {

Result<cli::GitOutput> or_fail(const cli::Args& args, Result<cli::GitOutput> run) {
    if (!run) return fail(std::move(run.error()));
    // A run that gave no output at all has already returned its own error; here git ended, and its
    // exit status decides.
    if (run->success()) return std::move(*run);
    return fail(GitFailed{run->status, joined(args), run->err});
}

}  // namespace

Result<cli::GitOutput> run_git_or_fail(const cli::GitProgram& git, const std::filesystem::path& folder,
                                       const cli::Args& args, const cli::ReadCancelFlag& cancel) {
    return or_fail(args, cli::run_git_cancellable(git, folder, args, cancel));
}

Result<cli::GitOutput> run_git_or_fail(const cli::GitProgram& git, const std::filesystem::path& folder,
                                       const cli::Args& args, const cli::CancelFlag& cancel) {
    return or_fail(args, cli::run_git_cancellable(git, folder, args, cancel));
}

}  // namespace git_core::worktrees
