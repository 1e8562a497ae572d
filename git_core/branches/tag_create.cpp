/*
 * Picks one of two argument lists by whether a message is present and runs git once with it in the
 * repository's root. The span records whether the tag is annotated, not its name or message.
 */
#include "git_core/branches/tag_create.hpp"

#include "git_core/cli/plain.hpp"
#include "platform/log.hpp"

namespace git_core::branches {

cli::Args tag_create_args(const std::string& name, const std::string& rev, const std::optional<std::string>& message) {
    // Presence decides, not content: an empty message still asks for an annotated tag.
    if (message) return {"tag", "-a", "-m", *message, "--", name, rev};
    return {"tag", "--", name, rev};
}

Result<void> tag_create(const cli::GitProgram& git, const Repository& repo, const std::string& name,
                        const std::string& rev, const std::optional<std::string>& message,
                        const cli::CancelFlag& cancel) {
    platform::log::Span span("git_core::git2_engine::branches", "tag_create", {{"annotated", message.has_value()}});
    return cli::run_plain(git, repo.root(), tag_create_args(name, rev, message), cancel);
}

}  // namespace git_core::branches
