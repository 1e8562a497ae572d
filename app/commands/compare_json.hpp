// Two revisions compared and their merge previewed, as the page reads them.
#pragma once

#include "git_core/compare/compare.hpp"
#include "git_core/compare/merge_preview.hpp"
#include "shell/bridge/bridge.hpp"

namespace app::commands {

// The side counts are written saturated to 32 bits.
shell::Json to_json(const git_core::compare::Comparison& c);
shell::Json to_json(const git_core::compare::MergePreview& p);

}  // namespace app::commands
