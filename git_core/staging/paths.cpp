/*
 * Runs git to stage, unstage or discard whole paths. Staging and unstaging choose a verb and flag
 * and leave the rest to run_path_list, which feeds the paths to one git run; unstaging first asks
 * head_is_unborn which pair fits. Discarding makes its runs through one GitSteps object: a restore
 * for the tracked paths, then a clean for each batch of untracked ones, with the outcome taken at
 * the end.
 */
#include "git_core/staging/paths.hpp"

#include "git_core/cli/path_list.hpp"
#include "git_core/staging/head.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

namespace git_core::staging {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::staging";

// One "clean" run over a batch; its failure names the batch by its size only.
void clean_batch(cli::GitSteps& steps, const std::vector<std::string>& paths, Batch batch) {
    // The "--" ends the options, so a path such as "-x" is still read as a path. Without a path
    // clean would work on the whole directory; clean_batches puts at least one in each batch.
    cli::Args args{"--literal-pathspecs", "clean", "-f", "--"};
    args.insert(args.end(), paths.begin() + static_cast<std::ptrdiff_t>(batch.first),
                paths.begin() + static_cast<std::ptrdiff_t>(batch.first + batch.count));
    steps.run(args, std::nullopt, fmt::format("clean -f -- ({} paths)", batch.count));
}

}  // namespace

std::vector<Batch> clean_batches(const std::vector<std::string>& paths) {
    std::vector<Batch> batches;
    std::size_t total = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::size_t cost = paths[i].size() + 1;
        // Paths of 9999 and 6383 bytes cost 10000 + 6384 = 16384 and share a batch; whatever
        // follows starts a new one.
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
    // Git must not start here: "add -A" without a pathspec would stage the whole work tree.
    if (paths.empty()) return {};
    // Literal pathspecs keep a name such as "a*.txt" from matching other files, and NUL separators
    // let a name hold a line feed.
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
    // Once a step has changed the work tree, the others run to their end.
    cli::GitSteps steps(git, repo.root(), cancel);
    // git restore fails when it is given no path, so a list of untracked files alone skips this
    // step.
    if (!tracked.empty())
        steps.run({"--literal-pathspecs", "restore", "--worktree", "--pathspec-from-file=-", "--pathspec-file-nul"},
                  cli::nul_list(tracked));
    for (Batch batch : clean_batches(untracked)) clean_batch(steps, untracked, batch);
    return std::move(steps).result();
}

}  // namespace git_core::staging
