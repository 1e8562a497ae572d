// The review commands' answers as the page reads them: a file's content at
// a source, its outline and the review marks and notes.
#pragma once

#include "git_core/blob/content.hpp"
#include "repo_index/annotations.hpp"
#include "shell/bridge/bridge.hpp"
#include "syntax/outline/symbol.hpp"

#include <string>
#include <vector>

namespace app::commands {

// size, isBinary, and text or bytes (only the one the content has).
shell::Json to_json(git_core::blob::BlobContent c);
// [{path, hunk, kind, value, updatedAt}, ...].
shell::Json to_json(std::vector<repo_index::Annotation> rows);
// [{kind, name, startLine, endLine}, ...] as JSON text.
std::string symbols_json(const std::vector<syntax::outline::Symbol>& symbols);

}  // namespace app::commands
