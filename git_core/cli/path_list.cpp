#include "git_core/cli/path_list.hpp"

namespace git_core::cli {

std::string nul_list(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& p : paths) {
        out += p;
        out += '\0';
    }
    return out;
}

Result<GitOutput> finish_with_input(const Args& args, GitOutput output) {
    if (output.success()) return output;
    // The plain join, as the path-list commands were given it.
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) text += ' ';
        text += args[i];
    }
    EngineError e = failure(output, args);
    std::get<GitFailed>(e.kind).command = std::move(text);
    return fail(std::move(e));
}

Result<void> run_plain(const GitProgram& git, const std::filesystem::path& cwd, const Args& args,
                       const CancelFlag& cancel) {
    auto out = run_git_env(git, cwd, args, cancel);
    if (!out) return fail(std::move(out.error()));
    if (out->success()) return {};
    return fail(failure(*out, args));
}

void GitSteps::run(const Args& args, std::optional<std::string> input, std::optional<std::string> command_text) {
    if (first_error_ && !changed_) return;
    CancelFlag fresh{false};  // nobody else knows it: later steps cannot be cancelled
    Result<GitOutput> out = [&] {
        if (changed_) {
            return input ? run_git_with_input_within(git_, cwd_, args, std::move(*input), fresh, kStepLimit)
                         : run_git_env_within(git_, cwd_, args, {}, fresh, kStepLimit);
        }
        return input ? run_git_with_input(git_, cwd_, args, std::move(*input), cancel_)
                     : run_git_cancellable(git_, cwd_, args, cancel_);
    }();
    Result<GitOutput> checked = out ? finish_with_input(args, std::move(*out)) : std::move(out);
    if (checked) {
        changed_ = true;
        return;
    }
    EngineError e = std::move(checked.error());
    if (auto* f = std::get_if<GitFailed>(&e.kind); f && command_text) f->command = std::move(*command_text);
    if (!first_error_) first_error_ = std::move(e);
}

void GitSteps::run_paths(const Args& args, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    Args full;
    full.reserve(args.size() + 3);
    full.push_back("--literal-pathspecs");
    full.insert(full.end(), args.begin(), args.end());
    full.push_back("--pathspec-from-file=-");
    full.push_back("--pathspec-file-nul");
    run(full, nul_list(paths));
}

}  // namespace git_core::cli
