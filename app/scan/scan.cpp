#include "app/scan/scan.hpp"

#include "app/scan/context.hpp"
#include "app/scan/reconcile.hpp"
#include "app/scan/walk.hpp"
#include "app/scan/workers.hpp"
#include "repo_index/clock.hpp"

#include <fmt/format.h>

namespace app::scan {

namespace {

CommandError cancelled() { return {"op.cancelled", "The operation was cancelled", std::nullopt}; }

// Applies the summaries as they arrive until every worker has ended (then
// joins them) or the scan is cancelled; answers the error that ends it.
std::optional<CommandError> drain(ScanContext& ctx, SummaryWorkers& workers) {
    for (;;) {
        if (ctx.cancel->load()) return cancelled();
        auto result = workers.results.recv_until(std::chrono::steady_clock::now() + kDrainSlice);
        if (result) {
            if (auto failed = apply_summary(ctx.state, ctx.stream, *result)) return failed;
        } else if (result.error() == platform::RecvEnd::closed) {
            for (auto& thread : workers.threads) thread.join();
            return std::nullopt;
        }
    }
}

}  // namespace

void scan(const std::vector<std::filesystem::path>& folders, const ScanOptions& options, PageStream& stream,
          const CancelHandle& cancel, const DeadlineNote& note, AppState& state) {
    auto workers = start_summary_workers(cancel, state.kept_threads);
    if (!workers)
        return stream.finish_error(CommandError::internal(fmt::format("summary thread: {}", workers.error())));

    ScanContext ctx{cancel, state, stream, workers->jobs, workers->results, repo_index::unix_now()};
    walk_folders(folders, options, [&](ScanStep step) { return reconcile_folder(ctx, std::move(step)); });
    workers->jobs.close();  // the workers finish the queue, then end

    // On every path but "done" the workers end after their summary and are
    // joined by the program's end.
    if (ctx.error) return (void)stream.fail(std::move(*ctx.error), note);
    if (ctx.page_failed) return;
    if (auto failed = drain(ctx, *workers)) return (void)stream.fail(std::move(*failed), note);
    stream.done();
}

void run_scan(std::shared_ptr<AppState> state, std::string op_id, ops::Deadline deadline,
              std::shared_ptr<shell::Channel> channel, std::vector<std::filesystem::path> folders, ScanOptions options,
              std::move_only_function<void(ops::Outcome<void>)> done) {
    ops::run_streaming(
        state, std::move(op_id), deadline, std::move(channel),
        [state, folders = std::move(folders), options = std::move(options)](
            CancelHandle cancel, std::shared_ptr<StreamChannel> ch,
            DeadlineNote note) -> std::expected<void, CommandError> {
            PageStream stream(std::move(ch));
            scan(folders, options, stream, cancel, note, *state);
            return {};
        },
        std::move(done));
}

}  // namespace app::scan
