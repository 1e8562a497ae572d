// The commit itself: git records what is staged (or replaces HEAD's commit)
// with the message as typed, and HEAD's new id is read back.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/errors.hpp"

#include <string>
#include <string_view>

namespace git_core::staging {

struct CommitFlags {
    bool amend = false;
    bool signoff = false;
};

// The commit run's arguments; the message travels on standard input.
cli::Args commit_args(CommitFlags flags);

// Commits in the repository's root and answers HEAD's id as git prints it,
// trimmed. Every refusal (nothing staged, an operation in progress...) is
// git's own, as the git-failed error.
Result<std::string> commit(const cli::GitProgram& git, const Repository& repo, std::string_view message,
                           CommitFlags flags, const cli::CancelFlag& cancel);

}  // namespace git_core::staging
