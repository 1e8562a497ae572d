// What the commit box shows before a commit: the author git would record,
// the commit template, HEAD's commit, the operation in progress and the
// message git prepared for a merge or squash. Reads only.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/errors.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::staging {

struct CommitContext {
    std::string author;
    std::optional<std::string> template_text;
    std::optional<std::string> head;
    std::optional<std::string> head_message;
    bool unborn = false;
    std::vector<std::string> head_parents;
    std::string operation = "none";
    std::optional<std::string> other_operation;
    std::optional<std::string> prepared_message;
};

Result<CommitContext> commit_context(const cli::GitProgram& git, const Repository& repo,
                                     const cli::ReadCancelFlag& cancel);

// --- the steps, each usable alone ---

struct RepositoryState {
    int state = 0;  // git_repository_state_t
    bool sequencer_todo = false;
};
// libgit2's state and the sequencer test, both under the handle's lock.
RepositoryState repository_state(const Repository& repo);
// Whether `git_dir`/sequencer/todo is a regular file (links followed).
bool sequencer_todo(const std::filesystem::path& git_dir);

struct OperationNames {
    std::string operation;
    std::optional<std::string> other;
};
OperationNames operation_names(const RepositoryState& state);

// MERGE_MSG, else SQUASH_MSG, when one is a regular file of at most 64 KiB
// holding more than white space; trailing white space removed.
std::optional<std::string> prepared_message(const Repository& repo);

// "Name <address>" out of `git var GIT_AUTHOR_IDENT`.
std::string author_from_ident(std::string_view ident_output);

struct HeadCommit {
    std::optional<std::string> id;
    std::vector<std::string> parents;
    std::optional<std::string> message;
};
// The output of `git log -1 --format=%H%x00%P%x00%B`, decoded.
HeadCommit parse_head_log(std::string_view output);

// The file commit.template names: "~" or "~/..." under the home folder when
// one is known, a relative path under the repository root.
std::filesystem::path template_path(std::string_view configured, const std::optional<std::string>& home,
                                    const std::filesystem::path& root);
// HOME, else USERPROFILE, as text.
std::optional<std::string> home_folder();

}  // namespace git_core::staging
