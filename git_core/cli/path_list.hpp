// Path lists reach git on standard input as NUL-separated literal pathspecs,
// so no path is read as an option, a glob or a magic pathspec. GitSteps runs
// a sequence of git commands that must not stop half way once one changed
// the repository.
#pragma once

#include "git_core/cli/runner.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace git_core::cli {

// Each path's bytes followed by a NUL (the last one too).
std::string nul_list(const std::vector<std::string>& paths);

// The output when git exited 0; otherwise the git-failed error with git's
// exit code, the arguments joined by spaces and git's error text (its
// standard output, untrimmed, when the error text is blank).
Result<GitOutput> finish_with_input(const Args& args, GitOutput output);

inline constexpr std::chrono::seconds kStepLimit{600};

class GitSteps {
public:
    GitSteps(const GitProgram& git, std::filesystem::path cwd, const CancelFlag& cancel)
        : git_(git), cwd_(std::move(cwd)), cancel_(cancel) {}
    // Steps that run to their end once begun, whatever the deadline: each one
    // uncancellable with 600 s, the first one too. The caller looks at its
    // flag for the last time with CancelFlag::begin_write before the first.
    struct ToTheEnd {};
    GitSteps(const GitProgram& git, std::filesystem::path cwd, ToTheEnd)
        : git_(git), cwd_(std::move(cwd)), cancel_(never_), to_the_end_(true) {}

    // One step. Before any step succeeded, a failure skips every later step;
    // after one succeeded, the rest run uncancellable with 600 s each.
    void run(const Args& args, std::optional<std::string> input = std::nullopt,
             std::optional<std::string> command_text = std::nullopt);

    const std::optional<EngineError>& first_error() const { return first_error_; }
    bool changed() const { return changed_; }
    // The outcome: nothing when every step succeeded.
    Result<void> result() && {
        if (first_error_) return fail(std::move(*first_error_));
        return {};
    }

private:
    const GitProgram& git_;
    std::filesystem::path cwd_;
    CancelFlag never_{false};
    const CancelFlag& cancel_;
    std::optional<EngineError> first_error_;
    bool changed_ = false;
    bool to_the_end_ = false;
};

}  // namespace git_core::cli
