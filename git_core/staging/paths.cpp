#include "git_core/staging/paths.hpp"

#include "git_core/cli/path_list.hpp"
#include "git_core/staging/head.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

namespace git_core::staging {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::staging";

// One "clean" run over a batch; its failure names the batch by its size only.
Result<void> clean_batch(const cli::GitProgram& git, const Repository& repo, const std::vector<std::string>& paths,
                         Batch batch, const cli::CancelFlag& cancel) {
    cli::Args args{"--literal-pathspecs", "clean", "-f", "--"};
    args.insert(args.end(), paths.begin() + static_cast<std::ptrdiff_t>(batch.first),
                paths.begin() + static_cast<std::ptrdiff_t>(batch.first + batch.count));
    auto out = cli::run_git_cancellable(git, repo.root(), args, cancel);
    if (!out) return fail(std::move(out.error()));
    if (out->success()) return {};
    return fail(GitFailed{out->status, fmt::format("clean -f -- ({} paths)", batch.count), std::move(out->err)});
}

}  // namespace

std::vector<Batch> clean_batches(const std::vector<std::string>& paths) {
    std::vector<Batch> batches;
    std::size_t total = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::size_t cost = paths[i].size() + 1;
        if (batches.empty() || (batches.back().count > 0 && total + cost > kCleanBatchBytes)) {
            batches.push_back({i, 0});
            total = 0;
        }
        ++batches.back().count;
        total += cost;
    }
    return batches;
}

Result<void> run_path_list(const cli::GitProgram& git, const Repository& repo, VerbPair verbs,
                           const std::vector<std::string>& paths, const cli::CancelFlag& cancel) {
    if (paths.empty()) return {};
    cli::Args args{"--literal-pathspecs", std::string(verbs.verb), std::string(verbs.flag), "--pathspec-from-file=-",
                   "--pathspec-file-nul"};
    auto out = cli::run_git_with_input(git, repo.root(), args, cli::nul_list(paths), cancel);
    if (!out) return fail(std::move(out.error()));
    auto checked = cli::finish_with_input(args, std::move(*out));
    if (!checked) return fail(std::move(checked.error()));
    return {};
}

Result<void> stage_paths(const cli::GitProgram& git, const Repository& repo, const std::vector<std::string>& paths,
                         const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "stage_paths", {{"paths", paths.size()}});
    return run_path_list(git, repo, {"add", "-A"}, paths, cancel);
}

Result<void> unstage_paths(const cli::GitProgram& git, const Repository& repo, const std::vector<std::string>& paths,
                           const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "unstage_paths", {{"paths", paths.size()}});
    auto unborn = head_is_unborn(repo);
    if (!unborn) return fail(std::move(unborn.error()));
    // Without a commit there is nothing to restore from: the paths just leave the index.
    VerbPair verbs = *unborn ? VerbPair{"reset", "-q"} : VerbPair{"restore", "--staged"};
    return run_path_list(git, repo, verbs, paths, cancel);
}

Result<void> discard_paths(const cli::GitProgram& git, const Repository& repo, const std::vector<std::string>& tracked,
                           const std::vector<std::string>& untracked, const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "discard_paths", {{"tracked", tracked.size()}, {"untracked", untracked.size()}});
    if (auto restored = run_path_list(git, repo, {"restore", "--worktree"}, tracked, cancel); !restored)
        return restored;
    for (Batch batch : clean_batches(untracked))
        if (auto cleaned = clean_batch(git, repo, untracked, batch, cancel); !cleaned) return cleaned;
    return {};
}

}  // namespace git_core::staging
