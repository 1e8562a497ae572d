/*
 * Carries out a pull as separate git runs: a fetch, then a merge of FETCH_HEAD or a rebase onto
 * the fetched id. pull checks the request, notes HEAD's id, fetches, and hands the ids marked for
 * merging to merge_step or rebase_step. Both go through integrate, which runs git and reads what
 * it left. The id noted at the start is then compared with the resulting one to tell whether the
 * branch moved. `cancel` governs the fetch, `deadline` the steps after it.
 */
#include "git_core/remotes/pull.hpp"

#include "git_core/branches/head.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/libgit2/last_error.hpp"
#include "git_core/remotes/fetch_head.hpp"
#include "git_core/history/with_conflicts.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>
#include <git2.h>

#include <algorithm>
#include <chrono>

namespace git_core::remotes {

namespace {

using history::OperationOutcome;
using history::OutcomeKind;

// Given to each merge, rebase and merge-base run separately, not to their sum.
constexpr std::chrono::seconds kIntegrateLimit{600};

// The full name of the branch HEAD points to (an unborn one too); none when
// HEAD is detached or cannot be read.
std::optional<std::string> head_ref_name(git_repository* repo) {
    git2::Reference head;
    if (git_reference_lookup(head.out(), repo, "HEAD") != 0) return std::nullopt;
    if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC) return std::nullopt;
    const char* target = git_reference_symbolic_target(head.get());
    if (!target || !is_valid_utf8(target)) return std::nullopt;
    return std::string(target);
}

// One of libgit2's upstream reads for HEAD's branch; none on any failure.
template <class Read>
std::optional<std::string> head_upstream_read(git_repository* repo, Read&& read) {
    auto branch = head_ref_name(repo);
    if (!branch) return std::nullopt;
    git2::Buf buf;
    // `read` takes the buffer, the repository and the full branch name, the shape shared by
    // git_branch_upstream_merge and git_branch_upstream_name. The callers hold the repository's
    // lock around this.
    if (read(&buf.b, repo, branch->c_str()) != 0) return std::nullopt;
    std::string value = buf.str();
    if (!is_valid_utf8(value)) return std::nullopt;
    return value;
}

// git reads pull.ff as a boolean or "only"; these spell false.
bool is_false_boolean(std::string_view value) {
    std::string lower = to_lower_unicode(value);
    if (lower == "false" || lower == "no" || lower == "off" || lower.empty()) return true;
    // Any run of zeros counts, such as "0" or "000". An empty value has already been taken as
    // false above.
    return !lower.empty() && std::all_of(lower.begin(), lower.end(), [](char c) { return c == '0'; });
}

// Runs git with `args` and turns the result into an outcome, conflicts included. `deadline` and
// the time limit apply only to the git run itself; the callers refine the outcome's kind
// afterwards by comparing ids.
Result<OperationOutcome> integrate(const cli::GitProgram& git, const Repository& repo, const cli::Args& args,
                                   const cli::EnvPairs& env, OutcomeKind kind, const cli::CancelFlag& deadline) {
    auto run = cli::run_git_env_within(git, repo.root(), args, env, deadline, kIntegrateLimit);
    if (!run) return fail(std::move(run.error()));
    // The merge or rebase was marked a write before git started: what git
    // left is read to the end whatever the deadline.
    const cli::ReadCancelFlag never{false};
    auto outcome = history::outcome_after(git, repo, args, std::move(*run), kind, std::nullopt, never);
    if (!outcome) return outcome;
    return history::with_conflicts(git, repo, std::move(*outcome), never);
}

Result<OperationOutcome> rebase_step(const cli::GitProgram& git, const Repository& repo, const PullRequest& request,
                                     const std::vector<std::string>& fetched, const cli::EnvPairs& env,
                                     const std::optional<std::string>& before, const cli::CancelFlag& deadline) {
    // pull has already turned away an empty list, so front() below has an element.
    if (fetched.size() > 1)
        return fail(EngineError::other("the fetch brought more than one branch; a rebase takes one"));
    auto base = fork_point(git, repo, request, deadline);
    if (!base) return fail(std::move(base.error()));
    // Replays the commits after the fork point onto the fetched id. If upstream replaced commit B
    // with C and the branch was built on B, the base is B, so B itself is not replayed onto C.
    // Without a fork point the fetched id serves as both, which amounts to a plain rebase onto it.
    const cli::Args args{"rebase", "--onto", fetched.front(), base->value_or(fetched.front())};
    auto outcome = integrate(git, repo, args, env, OutcomeKind::done, deadline);
    // The rebase ended on the id HEAD had before the pull, so nothing was replayed or moved.
    if (outcome && outcome->kind == OutcomeKind::done && outcome->hash == before)
        outcome->kind = OutcomeKind::up_to_date;
    return outcome;
}

Result<OperationOutcome> merge_step(const cli::GitProgram& git, const Repository& repo, const PullRequest& request,
                                    const std::vector<std::string>& fetched, const cli::EnvPairs& env,
                                    const std::optional<std::string>& before, const cli::CancelFlag& deadline) {
    std::optional<std::string> configured;
    // An explicit ff_only outranks pull.ff, so the configuration is not even read for it.
    if (!request.ff_only) {
        auto ff = pull_ff(repo);
        if (!ff) return fail(std::move(ff.error()));
        configured = std::move(*ff);
    }
    auto outcome = integrate(git, repo, pull_merge_args(request.ff_only, configured), env, OutcomeKind::merged,
                             deadline);
    if (!outcome || outcome->kind != OutcomeKind::merged) return outcome;
    // With HEAD at A before and B fetched, ending at A is up to date, ending at B is a
    // fast-forward, and any other id is a merge commit, which keeps the kind merged. The
    // comparison with `before` comes first, so a branch already at B counts as up to date.
    if (outcome->hash == before) outcome->kind = OutcomeKind::up_to_date;
    else if (outcome->hash && std::find(fetched.begin(), fetched.end(), *outcome->hash) != fetched.end())
        outcome->kind = OutcomeKind::fast_forward;
    return outcome;
}

// Picks the error for a fetch that marked nothing for merging: with a known branch it names the
// missing one, such as "refs/heads/topic on the remote"; otherwise it says that there is no
// upstream.
EngineError nothing_to_merge(const Repository& repo, const PullRequest& request) {
    auto expected = merge_ref(repo, request);
    if (!expected) return EngineError::other("the fetch brought nothing to merge: the branch has no upstream");
    return RefNotFound{*expected + " on the remote"};
}

}  // namespace

std::string pull_request_debug(const PullRequest& r) {
    return fmt::format("PullRequest {{ remote: {}, branch: {}, rebase: {}, ff_only: {} }}", optional_debug(r.remote),
                       optional_debug(r.branch), r.rebase, r.ff_only);
}

// Remote "origin" with branch "main" gives "fetch --progress -- origin main". A branch without a
// remote is left out, since git would take a lone name for the remote; with neither, git chooses
// by its configuration.
cli::Args pull_fetch_args(const PullRequest& request) {
    cli::Args args{"fetch", "--progress"};
    if (request.remote) {
        args.emplace_back("--");
        args.push_back(*request.remote);
        if (request.branch) args.push_back(*request.branch);
    }
    return args;
}

// The branch's name as the remote has it: the requested one, else the merge setting of HEAD's
// branch.
std::optional<std::string> merge_ref(const Repository& repo, const PullRequest& request) {
    if (request.branch) return "refs/heads/" + *request.branch;
    auto locked = repo.lock();
    return head_upstream_read(locked.raw, git_branch_upstream_merge);
}

cli::EnvPairs pull_env(cli::Prompts prompts) {
    cli::EnvPairs pairs = cli::child_env(prompts);
    // Git puts this into its reflog entries as the action, so they read as a pull rather than as a
    // bare merge or rebase.
    pairs.emplace_back("GIT_REFLOG_ACTION", "pull");
    return pairs;
}

Result<std::optional<std::string>> pull_ff(const Repository& repo) {
    auto locked = repo.lock();
    git2::Config config;
    if (git_repository_config(config.out(), locked.raw) != 0) return fail(EngineError::other(git2::last_message()));
    git2::Buf value;
    int rc = git_config_get_string_buf(&value.b, config.get(), "pull.ff");
    // An unset pull.ff is an ordinary answer, kept apart from a configuration that cannot be read.
    if (rc == GIT_ENOTFOUND) return std::optional<std::string>();
    if (rc != 0) return fail(EngineError::other(git2::last_message()));
    return std::optional<std::string>(lossy_utf8(value.str()));
}

cli::Args pull_merge_args(bool ff_only, const std::optional<std::string>& pull_ff) {
    cli::Args args{"merge"};
    if (ff_only) {
        args.emplace_back("--ff-only");
        // Overrides a configured merge.autoStash, so this merge does not stash local changes by
        // itself.
        args.emplace_back("--no-autostash");
    } else if (pull_ff) {
        // Values other than "only" and the false spellings count as true and give "--ff". With
        // pull.ff unset no option is added, which leaves the choice to git's own merge settings.
        if (*pull_ff == "only") args.emplace_back("--ff-only");
        else if (is_false_boolean(*pull_ff)) args.emplace_back("--no-ff");
        else args.emplace_back("--ff");
    }
    args.emplace_back("FETCH_HEAD");
    return args;
}

// Finds where HEAD's branch left its upstream. An empty answer is not a failure: it covers a
// missing upstream, a missing remote-tracking reference and no fork point found, and rebase_step
// then uses the fetched id.
Result<std::optional<std::string>> fork_point(const cli::GitProgram& git, const Repository& repo,
                                              const PullRequest& request, const cli::ReadCancelFlag& cancel) {
    std::optional<std::string> upstream;
    {
        // Held in a block of its own so that the lock is released before git is started.
        auto locked = repo.lock();
        if (request.remote && request.branch) upstream = "refs/remotes/" + *request.remote + "/" + *request.branch;
        else upstream = head_upstream_read(locked.raw, git_branch_upstream_name);
        if (!upstream) return std::optional<std::string>();
        git2::Reference ref;
        if (git_reference_lookup(ref.out(), locked.raw, upstream->c_str()) != 0) return std::optional<std::string>();
    }
    // "--fork-point" consults the reflog of the upstream reference, so it can find a commit that
    // the upstream has since dropped. That is why the reference's name is passed and not an id.
    const cli::Args args{"merge-base", "--fork-point", *upstream, "HEAD"};
    auto run = cli::run_git_env_within(git, repo.root(), args, cli::base_env(), cancel, kIntegrateLimit);
    if (!run) return fail(std::move(run.error()));
    // merge-base exits with a failure status when it finds no fork point; every unsuccessful exit
    // is read that way.
    if (!run->success()) return std::optional<std::string>();
    std::string id(trim(lossy_utf8(run->out)));
    if (id.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(id));
}

Result<OperationOutcome> pull(const cli::GitProgram& git, const Repository& repo, const PullRequest& request,
                              cli::Prompts prompts, cli::ProgressReceiver progress, const cli::CancelFlag& cancel,
                              const cli::CancelFlag& deadline) {
    platform::log::Span span("git_core::git2_engine::remotes", "pull",
                             {{"remote", optional_debug(request.remote)},
                              {"branch", optional_debug(request.branch)},
                              {"rebase", request.rebase},
                              {"ff_only", request.ff_only},
                              {"prompts", cli::prompts_text(prompts)}});
    // A leading '+' in a refspec asks git for a forced update, so such a branch is refused before
    // anything runs.
    if (request.branch && request.branch->starts_with('+'))
        return fail(EngineError::other(forcing_refusal(*request.branch)));
    if (request.rebase && request.ff_only)
        return fail(EngineError::other("a pull is either a rebase or a fast-forward only, not both"));

    // Must be read before the merge or rebase can move HEAD, as the steps compare their result
    // with it.
    auto before = branches::head_id(repo);
    if (!before) return fail(std::move(before.error()));
    auto fetched_summary = run_sync(git, repo, pull_fetch_args(request), prompts, std::move(progress), cancel);
    if (!fetched_summary) return fail(std::move(fetched_summary.error()));
    // The last point at which `cancel` is heeded: a cancel that arrives as the fetch finishes
    // still leaves the branch untouched.
    if (cancel.load()) return fail(Cancelled{});

    auto fetched = fetch_head_entries(repo);
    if (!fetched) return fail(std::move(fetched.error()));
    if (fetched->empty()) return fail(nothing_to_merge(repo, request));

    // From here on a cancel no longer stops the pull; only `deadline` does (set
    // by the deadline, or by the program's end until git's merge or rebase has
    // begun), and then git is stopped the way it cleans up after itself.
    cli::EnvPairs env = pull_env(prompts);
    if (request.rebase) return rebase_step(git, repo, request, *fetched, env, *before, deadline);
    return merge_step(git, repo, request, *fetched, env, *before, deadline);
}

}  // namespace git_core::remotes
