#include "git_core/stash/drop.hpp"

#include "git_core/cli/path_list.hpp"
#include "git_core/stash/find_index.hpp"
#include "git_core/text.hpp"

#include <vector>
#include "platform/log.hpp"

namespace git_core::stash {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::stash";

// The stash commits in the order git's own drop counts them: git's reflog
// reader passes over some entries ours keeps (time 0), so positions come
// from git itself.
Result<std::vector<std::string>> git_stash_commits(const cli::GitProgram& git, const Repository& repo,
                                                   const cli::ReadCancelFlag& cancel) {
    cli::Args args{"stash", "list", "--format=%H"};
    auto run = cli::read_run([&] { return cli::run_git_env(git, repo.root(), args, cancel); });
    if (!run) return fail(std::move(run.error()));
    auto done = cli::finish_with_input(args, std::move(*run));
    if (!done) return fail(std::move(done.error()));
    std::vector<std::string> commits;
    std::string_view rest = done->out;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        commits.emplace_back(trim(rest.substr(0, end)));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return commits;
}

}  // namespace

std::string stash_ref(std::size_t position) { return "stash@{" + std::to_string(position) + "}"; }

Result<std::size_t> confirmed_position(const cli::GitProgram& git, const Repository& repo, std::string_view hash,
                                       const cli::ReadCancelFlag& cancel) {
    // Our own lookup first: a hash the stash list does not hold runs no git.
    if (auto known = find_index(repo, hash); !known) return fail(std::move(known.error()));
    auto commits = git_stash_commits(git, repo, cancel);
    if (!commits) return fail(std::move(commits.error()));
    // Newest first, as our own lookup matches.
    for (std::size_t i = 0; i < commits->size(); ++i)
        if ((*commits)[i] == hash) return i;
    return fail(not_found(hash));
}

Result<void> stash_drop(const cli::GitProgram& git, const Repository& repo, std::string_view hash,
                        const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "stash_drop", {{"stash", hash}});
    auto position = confirmed_position(git, repo, hash, cancel);
    if (!position) return fail(std::move(position.error()));
    cli::Args args{"stash", "drop", "-q", stash_ref(*position)};
    auto run = cli::run_git_env(git, repo.root(), args, cancel);
    if (!run) return fail(std::move(run.error()));
    if (auto done = cli::finish_with_input(args, std::move(*run)); !done) return fail(std::move(done.error()));
    return {};
}

}  // namespace git_core::stash
