/*
 * Reads a file's text at a given source and passes it to the outliner, under one cancel flag for
 * both steps.
 */
#include "app/commands/review_symbols.hpp"

#include "git_core/blob/read_text.hpp"
#include "syntax/outline/outline.hpp"

namespace app::commands::review {

git_core::Result<std::vector<syntax::outline::Symbol>> symbols(const git_core::Repository& repo,
                                                               const git_core::blob::BlobAt& at, std::string_view path,
                                                               const git_core::cli::ReadCancelFlag& cancel) {
    auto text = git_core::blob::read_text(repo, at, path, cancel);
    if (!text) return std::unexpected(std::move(text.error()));
    // Two layers: the result says whether the read worked, the optional inside it whether there
    // was text. An empty optional is an answer, not an error.
    if (!*text) return std::vector<syntax::outline::Symbol>{};  // binary
    auto outline = syntax::outline::outline_file(path, (*text)->text, cancel);
    // The outliner returns no reason with an empty result, so it is reported here as Cancelled.
    if (!outline) return git_core::fail(git_core::Cancelled{});
    return std::move(*outline);
}

}  // namespace app::commands::review
