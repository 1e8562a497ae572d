// The throw-away object folders of the trial merges. They live in a folder of
// this user's own (mode 0700) under the temporary folder, so nobody else can
// place or swap anything in them; the sweep of old folders removes only
// directories this user owns and follows no links.
#pragma once

#include "git_core/errors.hpp"
#include "platform/threads.hpp"

#include <chrono>
#include <filesystem>

namespace git_core::cleanup {

inline constexpr std::string_view kCheckFolderPrefix = "talvoru-merge-check-";

// ${TMPDIR:-/tmp}/talvoru-<uid>, made when missing. An existing one that is
// not a directory of ours closed to everyone else is refused.
Result<std::filesystem::path> user_temp_folder();

// A new, empty folder "talvoru-merge-check-<pid>-<n>" in `parent`, mode 0700;
// up to 16 names are tried.
Result<std::filesystem::path> create_check_folder(const std::filesystem::path& parent);

// Removes the folder; when that fails while it still exists, a thread that
// `keeper` gets retries every 200 ms, 25 times at most.
void release_check_folder(const std::filesystem::path& folder, platform::ThreadKeeper& keeper);

// Removes the check folders in `parent` that are directories of ours (not
// links) last written more than 3599 whole seconds before `now`.
void sweep_check_folders(const std::filesystem::path& parent, std::chrono::system_clock::time_point now);

}  // namespace git_core::cleanup
