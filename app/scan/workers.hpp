// The four summary workers of a scan: they take repository paths from one
// shared job queue, describe each repository (dirty state included) and send
// the outcome back. They never touch the index, the stream or the walk.
#pragma once

#include "app/state.hpp"
#include "git_core/errors.hpp"
#include "platform/thread_queue.hpp"
#include "platform/threads.hpp"
#include "repo_index/records.hpp"

#include <expected>
#include <string>
#include <vector>

namespace app::scan {

inline constexpr int kSummaryWorkers = 4;

using SummaryOutcome = std::expected<repo_index::RepoSummary, git_core::EngineError>;

struct SummaryResult {
    std::string path;  // the job as queued
    SummaryOutcome outcome;
};

struct SummaryWorkers {
    platform::Sender<std::string> jobs;         // dropping it lets the workers finish the queue and end
    platform::Receiver<SummaryResult> results;  // closes once the last worker has ended
    std::vector<platform::Thread> threads;      // in start order
};

// Starts "talvoru-summary-0" .. "-3" with 2 MiB stacks. When one cannot
// start, answers the system's text; the workers already started end once
// the job queue (dropped with the answer) is closed.
std::expected<SummaryWorkers, std::string> start_summary_workers(CancelHandle cancel);

}  // namespace app::scan
