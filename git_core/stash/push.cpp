/*
 * Builds the arguments and standard input for git stash push and runs it. A successful exit does
 * not tell whether an entry was made, so stash_push compares top_id from before and after the run.
 */
#include "git_core/stash/push.hpp"

#include "git_core/cli/path_list.hpp"
#include "git_core/stash/top_id.hpp"
#include "platform/log.hpp"

namespace git_core::stash {

namespace {
constexpr std::string_view kTarget = "git_core::git2_engine::stash";
// Makes git match the path as plain text, so characters such as * in a file name are not taken as
// a pattern.
constexpr std::string_view kLiteral = ":(literal)";
}  // namespace

cli::Args push_args(const PushRequest& request) {
    cli::Args args{"stash", "push", "-q"};
    if (request.include_untracked) args.emplace_back("--include-untracked");
    if (request.message) {
        args.emplace_back("-m");
        args.emplace_back(*request.message);
    }
    if (!request.paths.empty()) {
        args.emplace_back("--pathspec-from-file=-");
        args.emplace_back("--pathspec-file-nul");
    }
    return args;
}

// Paths a and b* become ":(literal)a", NUL, ":(literal)b*", NUL. The NUL after each one matches
// --pathspec-file-nul and lets a path hold a newline.
std::string push_pathspecs(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& p : paths) {
        out += kLiteral;
        out += p;
        out += '\0';
    }
    return out;
}

Result<bool> stash_push(const cli::GitProgram& git, const Repository& repo, const PushRequest& request,
                        const cli::CancelFlag& cancel) {
    platform::log::Span span(kTarget, "stash_push",
                             {{"untracked", request.include_untracked}, {"paths", request.paths.size()}});
    auto before = top_id(repo);
    if (!before) return fail(std::move(before.error()));
    cli::Args args = push_args(request);
    // This test must agree with the one in push_args: input is piped exactly when the arguments
    // tell git to read pathspecs from it.
    auto run = request.paths.empty()
                   ? cli::run_git_env(git, repo.root(), args, cancel)
                   : cli::run_git_with_input(git, repo.root(), args, push_pathspecs(request.paths), cancel);
    if (!run) return fail(std::move(run.error()));
    if (auto done = cli::finish_with_input(args, std::move(*run)); !done) return fail(std::move(done.error()));
    auto after = top_id(repo);
    if (!after) return fail(std::move(after.error()));
    // With no stash before, the first one also compares as different, and two empty ids compare
    // equal.
    return *before != *after;
}

}  // namespace git_core::stash
