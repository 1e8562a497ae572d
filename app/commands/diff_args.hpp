// Readers of the diff commands' `target` and `options` arguments.
#pragma once

#include "app/args.hpp"
#include "app/validate.hpp"
#include "git_core/diff/types.hpp"

namespace app::commands {

Read<git_core::diff::DiffTarget> read_diff_target(const nlohmann::json& value);
Read<git_core::diff::DiffOptions> read_diff_options(const nlohmann::json& value);

// The target's revision texts reach libgit2 as C strings: no control characters.
Check validate_diff_target(const git_core::diff::DiffTarget& target);

}  // namespace app::commands
