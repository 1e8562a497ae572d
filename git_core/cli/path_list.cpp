#include "git_core/cli/path_list.hpp"

#include "git_core/text.hpp"

namespace git_core::cli {

std::string nul_list(const std::vector<std::string>& paths) {
    std::size_t size = 0;
    for (const auto& p : paths) size += p.size() + 1;
    std::string out;
    out.reserve(size);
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
    // Standard output stands in only when standard error is blank, and is
    // kept whole (not trimmed) so the user sees what git said.
    std::string message = is_blank(output.err) ? lossy_utf8(output.out) : std::move(output.err);
    return fail(GitFailed{output.status, std::move(text), std::move(message)});
}

void GitSteps::run(const Args& args, std::optional<std::string> input, std::optional<std::string> command_text) {
    if (first_error_ && !changed_) return;
    ReadCancelFlag fresh{false};  // nobody else knows it: later steps cannot be cancelled
    Result<GitOutput> out = [&] {
        if (changed_ || to_the_end_) {
            return input ? run_git_with_input_within(git_, cwd_, args, std::move(*input), fresh, kStepLimit)
                         : run_git_env_within(git_, cwd_, args, {}, fresh, kStepLimit);
        }
        return input ? run_git_with_input(git_, cwd_, args, std::move(*input), cancel_)
                     : run_git_cancellable(git_, cwd_, args, cancel_);
    }();
    Result<GitOutput> checked = out ? finish_with_input(args, std::move(*out)) : std::move(out);
    if (checked) {
        changed_ = true;  // the first step's run marked the write: the rest run to the end
        return;
    }
    EngineError e = std::move(checked.error());
    if (auto* f = std::get_if<GitFailed>(&e.kind); f && command_text) f->command = std::move(*command_text);
    if (!first_error_) first_error_ = std::move(e);
}

}  // namespace git_core::cli
