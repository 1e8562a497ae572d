// The work of file_symbols: the outline of one file of a repository.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/blob/blob_at.hpp"
#include "git_core/errors.hpp"
#include "syntax/outline/symbol.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace app::commands::review {

// Reads the file's text from `at` and outlines it. Binary content, a file
// without a grammar and a text over the outline's limits give an empty list;
// a cancel seen while parsing or walking gives Cancelled, never a part.
git_core::Result<std::vector<syntax::outline::Symbol>> symbols(const git_core::Repository& repo,
                                                               const git_core::blob::BlobAt& at, std::string_view path,
                                                               const git_core::cli::ReadCancelFlag& cancel);

}  // namespace app::commands::review
