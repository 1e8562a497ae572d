#include "git_core/worktree_ops/add_rollback.hpp"

#include "git_core/line_files.hpp"
#include "git_core/text.hpp"
#include "git_core/worktrees/worktrees.hpp"
#include "platform/log.hpp"

#include <chrono>
#include <thread>

namespace git_core::worktree_ops {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "git_core::git2_engine::worktree_ops";
constexpr auto kPause = std::chrono::milliseconds(250);
constexpr auto kBudget = std::chrono::seconds(30);
constexpr int kMaxAttempts = 20;
// Looks without finding anything before concluding git registered nothing.
constexpr int kLooksBeforeGivingUp = 3;
constexpr auto kBranchLimit = std::chrono::seconds(30);

// The folder an entry's gitdir file points into: it names "<folder>/.git",
// relative paths counted from the entry's own folder.
std::optional<fs::path> registered_folder(const fs::path& entry) {
    auto text = read_line_file(entry / "gitdir");
    if (!text) return std::nullopt;
    fs::path gitdir(std::string(trim(*text)));
    if (gitdir.empty()) return std::nullopt;
    if (gitdir.is_relative()) gitdir = entry / gitdir;
    return gitdir.lexically_normal().parent_path();
}

bool still_there(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::set<std::string> registration_entries(const fs::path& common) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(common / "worktrees", ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

namespace {

// A registration made since `before` whose folder is `path`.
std::optional<std::string> new_entry_for(const fs::path& common, const fs::path& path,
                                         const std::set<std::string>& before) {
    for (const auto& name : registration_entries(common)) {
        if (before.contains(name)) continue;
        auto folder = registered_folder(common / "worktrees" / name);
        if (folder && worktrees::same_folder(*folder, path)) return name;
    }
    return std::nullopt;
}

}  // namespace

bool roll_back_add(const cli::GitProgram& git, const worktrees::MainWorktree& main, const fs::path& common,
                   const fs::path& path, const std::set<std::string>& before) {
    const auto started = Clock::now();
    // git keeps a worktree it is creating locked: the second --force removes it anyway.
    const cli::Args args = worktrees::with_git_dir(main,
                                                   {"worktree", "remove", "--force", "--force", "--", path.string()});
    bool removed = false;
    for (int attempts = 0; attempts < kMaxAttempts; ++attempts) {
        std::this_thread::sleep_for(kPause);
        auto spent = Clock::now() - started;
        if (spent > kBudget) break;
        bool found = new_entry_for(common, path, before).has_value();
        if (found) {
            git_core::cli::ReadCancelFlag never{false};  // the operation's own flag is already set
            (void)cli::run_git_env_within(git, main.path, args, {}, never,
                                          std::chrono::duration_cast<std::chrono::nanoseconds>(kBudget - spent));
        }
        if (!found && !removed) {
            if (attempts == kLooksBeforeGivingUp) return true;  // stopped before git registered anything
            continue;
        }
        std::error_code ec;
        if (still_there(path)) fs::remove_all(path, ec);
        removed = true;
        if (!still_there(path) && !new_entry_for(common, path, before)) break;
    }
    if (!removed) return true;
    if (!still_there(path) && !new_entry_for(common, path, before)) return true;
    platform::log::event(kTarget, platform::log::Level::warn, "a cancelled worktree add could not be rolled back",
                         {{"path", path_text(path)}});
    return false;
}

void roll_back_new_branch(const cli::GitProgram& git, const worktrees::MainWorktree& main, const std::string& name,
                          const std::string& made_at) {
    git_core::cli::ReadCancelFlag never{false};  // the operation's own flag is already set
    auto run = [&](const cli::Args& args) {
        auto out = cli::run_git_env_within(git, main.path, worktrees::with_git_dir(main, args), {}, never,
                                           std::chrono::duration_cast<std::chrono::nanoseconds>(kBranchLimit));
        return out && out->success();
    };
    // update-ref compares before it deletes: a branch moved since is left alone.
    if (!run({"update-ref", "-d", "refs/heads/" + name, made_at})) return;
    (void)run({"config", "--remove-section", "branch." + name});  // fails when it had no settings
}

}  // namespace git_core::worktree_ops
