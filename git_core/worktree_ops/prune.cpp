/*
 * Finds out what git's prune removed by comparing the registration folders before and after the
 * run, not by parsing git's output. The listing that turns a lost name into its folder has to be
 * taken beforehand, as the registration that holds the folder is gone afterwards. The handle's
 * lock is taken for each of the two reads and released before git is started.
 */
#include "git_core/worktree_ops/prune.hpp"

#include "git_core/text.hpp"
#include "git_core/worktree_ops/git_in_main_worktree.hpp"
#include "git_core/worktrees/worktrees.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>
#include <git2/repository.h>

#include <algorithm>

namespace git_core::worktree_ops {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "git_core::git2_engine::worktree_ops";

struct Before {
    std::vector<std::string> names;
    std::vector<worktrees::Worktree> rows;
};

Result<Before> read_before(const Repository& repo, const cli::ReadCancelFlag& cancel) {
    auto locked = repo.lock();
    // Names and rows are read under one lock. Both are needed: the listing leaves out entries it
    // cannot locate, while the names still include them.
    auto names = registered_names(locked.raw);
    if (!names) return fail(std::move(names.error()));
    auto rows = worktrees::list_entries(locked.raw, cancel);
    if (!rows) return fail(std::move(rows.error()));
    return Before{std::move(*names), std::move(*rows)};
}

// A registration gone since `before`, as the listing named its folder.
std::string pruned_entry(const std::string& name, const std::vector<worktrees::Worktree>& rows) {
    // The main worktree's row has no name, so it cannot match here.
    auto row = std::find_if(rows.begin(), rows.end(), [&](const worktrees::Worktree& w) { return w.name == name; });
    return row == rows.end() ? name : row->path;
}

}  // namespace

Result<std::vector<std::string>> registered_names(git_repository* repo) {
    fs::path folder = fs::path(git_repository_commondir(repo)) / "worktrees";
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A repository without linked worktrees may lack the folder, which is an empty answer and not
    // an error.
    if (ec == std::errc::no_such_file_or_directory) return std::vector<std::string>{};
    if (ec) return fail(EngineError::other(fmt::format("cannot read {}: {}", path_text(folder), ec.message())));
    std::vector<std::string> names;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code kind_ec;
        // The link test comes first because is_directory follows links and would accept a link to
        // a folder.
        if (it->is_symlink(kind_ec) || !it->is_directory(kind_ec)) continue;
        names.push_back(lossy_utf8(it->path().filename().native()));
    }
    return names;
}

Result<std::vector<std::string>> prune(const cli::GitProgram& git, const Repository& repo,
                                       const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "prune");
    auto before = read_before(repo, cancel);
    if (!before) return fail(std::move(before.error()));
    auto run = git_in_main_worktree(git, repo, {"worktree", "prune"}, cancel);
    if (!run) return fail(std::move(run.error()));
    Result<std::vector<std::string>> after = [&] {
        auto locked = repo.lock();
        return registered_names(locked.raw);
    }();
    if (!after) return fail(std::move(after.error()));
    std::vector<std::string> pruned;
    // With {a, b, c} before and {a, c} after, the answer is b's folder. The order is that of the
    // first read, and a name registered in the meantime is ignored.
    for (const auto& name : before->names)
        if (std::find(after->begin(), after->end(), name) == after->end())
            pruned.push_back(pruned_entry(name, before->rows));
    return pruned;
}

}  // namespace git_core::worktree_ops
