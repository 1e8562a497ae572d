#include "git_core/sides/take_side.hpp"

#include "git_core/cli/path_list.hpp"
#include "git_core/sides/index_stages.hpp"
#include "platform/log.hpp"

namespace git_core::sides {

namespace {

struct WorkLists {
    std::string index_records;  // "MODE ID 0\tPATH\0" per kept path
    std::vector<std::string> checkout;
    std::vector<std::string> removal;
};

Result<WorkLists> sort_paths(const StageMap& unmerged, const std::vector<std::string>& paths, Side side) {
    WorkLists lists;
    for (const auto& path : paths) {
        auto found = unmerged.find(path);
        if (found == unmerged.end()) return fail(NotConflicted{path});
        if (found->second.has_submodule()) return fail(ConflictSubmodule{path});
        const auto& chosen = side == Side::ours ? found->second.ours() : found->second.theirs();
        if (!chosen) {
            lists.removal.push_back(path);
            continue;
        }
        lists.index_records += chosen->mode + ' ' + chosen->id + " 0\t" + path + '\0';
        lists.checkout.push_back(path);
    }
    return lists;
}

// libgit2 1.5.1 reads no per-worktree configuration, so git answers; an
// unset or unreadable value counts as false. Runs after the index may have
// changed, so nothing cancels it.
bool sparse_checkout(const cli::GitProgram& git, const Repository& repo) {
    cli::ReadCancelFlag never{false};
    auto run = cli::read_run([&] {
        return cli::run_git_env_within(git, repo.root(), {"config", "--type=bool", "--get", "core.sparseCheckout"}, {},
                                       never, cli::kStepLimit);
    });
    return run && run->success() && run->out.starts_with("true");
}

void literal_paths_step(cli::GitSteps& steps, cli::Args args, const std::vector<std::string>& paths) {
    cli::Args full{"--literal-pathspecs"};
    full.insert(full.end(), args.begin(), args.end());
    full.insert(full.end(), {"--pathspec-from-file=-", "--pathspec-file-nul"});
    steps.run(full, cli::nul_list(paths));
}

}  // namespace

std::string_view side_debug(Side side) { return side == Side::ours ? "Ours" : "Theirs"; }

Result<void> take_side(const cli::GitProgram& git, const Repository& repo, const std::vector<std::string>& paths,
                       Side side, const cli::CancelFlag& cancel) {
    if (paths.empty()) return {};
    auto unmerged = index_stages(git, repo.root(), cancel);
    if (!unmerged) return fail(std::move(unmerged.error()));
    auto lists = sort_paths(*unmerged, paths, side);
    if (!lists) return fail(std::move(lists.error()));
    // The deadline is looked at for the last time here: git killed inside its
    // first index write leaves index.lock behind, and a checkout stopped half
    // way a file it removed. From here on the steps run to their end and the
    // call is answered when they have ended.
    if (!cancel.begin_write()) return fail(Cancelled{});
    cli::GitSteps steps(git, repo.root(), cli::GitSteps::ToTheEnd{});
    if (!lists->checkout.empty()) {
        steps.run({"update-index", "-z", "--index-info"}, std::move(lists->index_records));
        literal_paths_step(steps, {"checkout"}, lists->checkout);
    }
    if (!lists->removal.empty()) {
        cli::Args rm{"rm", "-f", "-q"};
        if (sparse_checkout(git, repo)) rm.emplace_back("--sparse");
        literal_paths_step(steps, rm, lists->removal);
    }
    return std::move(steps).result();
}

}  // namespace git_core::sides
