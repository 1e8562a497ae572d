// The blocking work of `scan_folders`: four summary workers, the walk of the
// requested folders with every step reconciled into the index, the wait for
// the last summaries, and exactly one terminal message.
#pragma once

#include "app/page_stream.hpp"
#include "app/ops.hpp"
#include "app/scan/options.hpp"
#include "app/state.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace app::scan {

// Summaries still outstanding after the walk are waited for in slices of this.
inline constexpr auto kDrainSlice = std::chrono::milliseconds(100);

// Runs on the scan's thread; `folders` are absolute and rebuilt. The stream
// ends with "done", the first index error, "op.cancelled" (or the runner's
// "op.timeout" from `note`), or nothing when an instalment could not be delivered.
void scan(const std::vector<std::filesystem::path>& folders, const ScanOptions& options, PageStream& stream,
          const CancelHandle& cancel, const DeadlineNote& note, AppState& state);

// The scan under the streaming runner: registered under `op_id`, stopped at
// `deadline`. `done` gets null once the work has ended (whatever the stream
// said), or the runner's own error.
void run_scan(std::shared_ptr<AppState> state, std::string op_id, ops::Deadline deadline,
              std::shared_ptr<shell::Channel> channel, std::vector<std::filesystem::path> folders, ScanOptions options,
              std::move_only_function<void(ops::Outcome<void>)> done);

}  // namespace app::scan
