/*
 * Reads the tag's direct target through libgit2, has git delete the tag, then answers with the id
 * read before. The read has to come first, since the deleted reference can no longer be asked. If
 * it fails, git is not run.
 */
#include "git_core/branches/tag_delete.hpp"

#include "git_core/cli/plain.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/resolve.hpp"
#include "platform/log.hpp"

namespace git_core::branches {

namespace {

Result<std::optional<std::string>> tag_target(const Repository& repo, const std::string& name) {
    auto locked = repo.lock();
    git2::Reference ref;
    std::string full = "refs/tags/" + name;
    int rc = git_reference_lookup(ref.out(), locked.raw, full.c_str());
    // Not an error here: the caller still runs git, whose refusal then becomes the answer.
    if (rc == GIT_ENOTFOUND) return std::optional<std::string>();
    if (rc != 0) return fail(EngineError::other(git2::last_message()));
    // Null for a symbolic reference. The id belongs to ref, so it is turned into text before ref
    // is released.
    const git_oid* target = git_reference_target(ref.get());
    if (target == nullptr) return std::optional<std::string>();
    return std::optional<std::string>(oid_text(*target));
}

}  // namespace

Result<std::optional<std::string>> tag_delete(const cli::GitProgram& git, const Repository& repo,
                                              const std::string& name, const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "tag_delete");
    auto old = tag_target(repo, name);
    if (!old) return old;
    if (auto ok = cli::run_plain(git, repo.root(), {"tag", "-d", "--", name}, cancel); !ok) return fail(ok.error());
    return old;
}

}  // namespace git_core::branches
