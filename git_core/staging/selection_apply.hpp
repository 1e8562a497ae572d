// Applies a selection: whole-path commands for an added, deleted or non-UTF-8
// file taken whole, otherwise a patch fed to `git apply` on standard input.
#pragma once

#include "git_core/cli/program.hpp"
#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/errors.hpp"
#include "git_core/staging/selection.hpp"

namespace git_core::staging {

Result<void> apply_selection(const cli::GitProgram& git, const Repository& repo, const PatchSelection& selection,
                             PatchTarget target, const cli::CancelFlag& cancel);

// The git arguments that apply the patch of this target and status.
cli::Args apply_arguments(PatchTarget target, ChangeKind status);

// The mode a new-file patch must keep: the work-tree file's when staging,
// HEAD's (else the index's) when a staged deletion is taken back.
FileMode new_file_mode(const Repository& repo, const PatchSelection& selection, PatchTarget target);

}  // namespace git_core::staging
