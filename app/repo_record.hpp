// Recording repositories in the database: the record step of
// open_repository, and the work of project_for_path and refresh_repository.
#pragma once

#include "app/errors.hpp"
#include "app/state.hpp"
#include "git_core/cli/cancel_flag.hpp"
#include "git_core/summary/summary.hpp"
#include "repo_index/records.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace app {

// The engine's summary in the form the index stores.
repo_index::RepoSummary stored_summary(const git_core::summary::RepoSummary& summary);

// Describes the repository (with the dirty test when `dirty`) and stores the
// summary under the key its row already has; marks the row missing when the
// folder holds no repository any more.
CommandResult<repo_index::RepoEntry> refresh_repository_entry(AppState& state, const std::filesystem::path& path,
                                                              bool dirty, const git_core::cli::ReadCancelFlag& cancel);

// Refreshes the row of `root` (no dirty test) and stamps the open; failures
// are only logged, since the open has been answered already.
void record_open(AppState& state, const std::filesystem::path& root);

struct ProjectPlace {
    repo_index::Project project;
    std::string repository;  // the key the repository is stored under
};
// Places the repository at or above `path`, stores it and finds or creates its project.
CommandResult<ProjectPlace> place_project(AppState& state, const std::filesystem::path& path,
                                          const git_core::cli::ReadCancelFlag& cancel);

}  // namespace app
