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

// Dropped before its workers were joined (a scan cut short), it closes both
// queues, so each worker ends after the summary it makes, and hands the
// threads to the keeper.
struct SummaryWorkers {
    platform::Sender<std::string> jobs;         // dropping it lets the workers finish the queue and end
    platform::Receiver<SummaryResult> results;  // closes once the last worker has ended
    std::vector<platform::Thread> threads;      // in start order
    std::shared_ptr<platform::ThreadKeeper> keeper;

    SummaryWorkers(platform::Sender<std::string> jobs, platform::Receiver<SummaryResult> results,
                   std::shared_ptr<platform::ThreadKeeper> keeper)
        : jobs(std::move(jobs)), results(std::move(results)), keeper(std::move(keeper)) {}
    SummaryWorkers(SummaryWorkers&&) noexcept = default;
    SummaryWorkers& operator=(SummaryWorkers&&) = delete;
    ~SummaryWorkers();
};

// Starts "talvoru-summary-0" .. "-3" with 2 MiB stacks. When one cannot
// start, answers the system's text; the workers already started end once
// the job queue (dropped with the answer) is closed.
std::expected<SummaryWorkers, std::string> start_summary_workers(CancelHandle cancel,
                                                                 std::shared_ptr<platform::ThreadKeeper> keeper);

}  // namespace app::scan
