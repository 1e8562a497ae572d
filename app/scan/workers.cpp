#include "app/scan/workers.hpp"

#include "app/repo_record.hpp"
#include "git_core/summary/summary.hpp"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>

namespace app::scan {

namespace {

// One receiving end shared by the workers: whoever holds the lock waits for
// the next job, so each job goes to exactly one worker, in queue order.
struct SharedJobs {
    std::mutex mutex;
    platform::Receiver<std::string> receiver;

    std::optional<std::string> next() {
        std::lock_guard lock(mutex);
        return receiver.recv();
    }
};

// One sending end shared by the workers; the channel closes when the last
// worker drops its reference.
using SharedResults = std::shared_ptr<platform::Sender<SummaryResult>>;

SummaryOutcome summarise(const std::string& path, const git_core::cli::ReadCancelFlag& cancel) {
    auto described = git_core::summary::describe(path, cancel);
    if (!described) return std::unexpected(std::move(described.error()));
    return stored_summary(described->summary);
}

void summary_worker(const std::shared_ptr<SharedJobs>& jobs, SharedResults results, const CancelHandle& cancel) {
    while (auto path = jobs->next()) {
        if (cancel->load()) return;
        SummaryOutcome outcome = summarise(*path, *cancel);
        if (!results->send(SummaryResult{std::move(*path), std::move(outcome)})) return;  // the scan has gone
    }
}

}  // namespace

SummaryWorkers::~SummaryWorkers() {
    jobs.close();
    results.close();
    if (!keeper) return;  // moved from
    for (auto& thread : threads) keeper->keep(std::move(thread));
}

std::expected<SummaryWorkers, std::string> start_summary_workers(CancelHandle cancel,
                                                                 std::shared_ptr<platform::ThreadKeeper> keeper) {
    auto [job_sender, job_receiver] = platform::unbounded_queue<std::string>();
    auto [result_sender, result_receiver] = platform::unbounded_queue<SummaryResult>();
    auto jobs = std::make_shared<SharedJobs>();
    jobs->receiver = std::move(job_receiver);
    auto results = std::make_shared<platform::Sender<SummaryResult>>(std::move(result_sender));

    SummaryWorkers workers(std::move(job_sender), std::move(result_receiver), std::move(keeper));
    for (int n = 0; n < kSummaryWorkers; ++n) {
        auto started = platform::spawn_thread({fmt::format("talvoru-summary-{}", n), platform::kDefaultStackSize},
                                              [jobs, results, cancel] { summary_worker(jobs, results, cancel); });
        if (!started) return std::unexpected(started.error().message());
        workers.threads.push_back(std::move(*started));
    }
    return workers;  // `results` goes here: the workers hold the only senders
}

}  // namespace app::scan
