// diff (streamed in instalments of 200 files) and diff_paths (one answer of at most
// 200 files, null above). Besides refreshing changed paths, diff_paths gives
// the hunks of the file shown when its list was streamed without them.
#include "app/commands/diff_args.hpp"
#include "app/commands/diff_json.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/page_stream.hpp"
#include "app/ops.hpp"
#include "app/validate.hpp"
#include "git_core/diff/pages.hpp"
#include "platform/log.hpp"

#include <optional>

namespace app::commands {

namespace diff = git_core::diff;

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::diff";

// The blocking work of `diff`: instalments on the channel, then one terminal message.
std::expected<void, CommandError> diff_start(const git_core::cli::GitProgram& git, const git_core::Repository& repo,
                                             const diff::DiffTarget& target, const diff::DiffOptions& options,
                                             const CancelHandle& cancel, PageStream& stream, const DeadlineNote& note) {
    // The one way out for engine errors: the error becomes a CommandError, goes through the stream
    // with the deadline note, and what the stream gives back is returned. A plain return would
    // leave the page without its terminal message.
    auto failed = [&](git_core::EngineError e) {
        return std::unexpected(stream.fail(CommandError::from_engine(std::move(e)), note));
    };
    // Held in an optional for two reasons: it is filled inside the block below but used after it,
    // and it can be destroyed with reset() before the terminal message is sent.
    std::optional<diff::PageProducer> producer;
    {
        // The block ends this span once planning is over, so the time spent on the pages is not
        // counted in it.
        platform::log::Span span("git_core::git2_engine::diff_pages", "start");
        // The nullopt stands where diff_restricted passes its paths: this diff is not narrowed to
        // a list.
        auto planned = diff::plan(git, repo, target, options, diff::kDiffPageSize, std::nullopt, *cancel, record_json);
        if (!planned) return failed(std::move(planned.error()));
        producer.emplace(std::move(*planned));
    }
    while (true) {
        auto page = producer->next_page(cancel);
        if (!page) {
            // The error lives in page, not in the producer, so it can still be moved out after the
            // reset.
            producer.reset();
            return failed(std::move(page.error()));
        }
        bool last = page->last;
        auto sent = stream.page_pieces([&](const auto& sink) { page_json_pieces(*page, sink); }, page_json_room(*page));
        // A page that could not be sent ends the loop just as the last one does, so no more pages
        // are produced for a stream that has stopped taking them. Both exits go on to done() and a
        // success.
        if (!sent || last) break;
    }
    producer.reset();
    stream.done();
    return {};
}

// The blocking work of `diff_paths`.
git_core::Result<std::optional<DiffFiles>> diff_restricted(
    const git_core::cli::GitProgram& git, const git_core::Repository& repo, const diff::DiffTarget& target,
    const std::vector<std::string>& paths, const diff::DiffOptions& options, const CancelHandle& cancel) {
    platform::log::Span span("git_core::git2_engine::diff_pages", "restricted", {{"paths", paths.size()}});
    // With the page size at its maximum, the first page holds all the files, which is why a single
    // next_page call below is enough.
    auto producer = diff::plan(git, repo, target, options, UINT64_MAX, paths, *cancel, record_json);
    if (!producer) return std::unexpected(std::move(producer.error()));
    // Counted before the page is asked for, so an oversized answer costs no page. 200 files are
    // still answered; 201 give an empty optional, which is a success the page sees as null and not
    // an error.
    if (producer->total_files() > diff::kRestrictedMaxFiles) return std::nullopt;
    auto page = producer->next_page(cancel);
    if (!page) return std::unexpected(std::move(page.error()));
    return std::optional(DiffFiles{std::move(page->files), page->additions, page->deletions});
}

void diff_command(Call& call) {
    auto args = call.args().common(Arg{"target", read_diff_target}, Arg{"options", read_diff_options});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, target, options] = *args;
    // A missing or unreadable channel is answered as an argument error through the reply. The same
    // goes for a bad target: until run_streaming_on takes the channel over, nothing is sent on it.
    auto channel = call.channel("onPage");
    if (!channel) return call.reply().args_error(channel.error());
    if (auto ok = validate_diff_target(target); !ok) return call.reply().error(ok.error());
    platform::log::Span span(kTarget, "diff",
                             {{"repo", common.repo},
                              {"target", diff::target_log_text(target)},
                              {"options", diff::options_log_text(options)},
                              {"op_id", common.op_id}});
    // The lambda copies target and options, since args ends with this function, while the channel
    // itself is moved into the run.
    run_streaming_on(call, common, ops::kReadDeadline, std::move(*channel),
                     [target, options](const auto& git, const auto& repo, const CancelHandle& cancel,
                                       PageStream& stream, const DeadlineNote& note) {
                         return diff_start(git, repo, target, options, cancel, stream, note);
                     });
}

void diff_paths_command(Call& call) {
    auto args = call.args().common(Arg{"target", read_diff_target}, Arg{"paths", read::strings},
                                   Arg{"options", read_diff_options});
    if (!args) return call.reply().args_error(args.error());
    // Bound by position, so these names have to follow the order of the Args above, with paths
    // between target and options.
    auto& [common, target, paths, options] = *args;
    platform::log::Span span(kTarget, "diff_paths",
                             {{"repo", common.repo},
                              {"target", diff::target_log_text(target)},
                              {"options", diff::options_log_text(options)},
                              {"op_id", common.op_id},
                              {"paths", paths.size()}});

    // Only these two targets can be narrowed to paths here. Another kind is refused under "target"
    // before its own contents are looked at.
    if (!std::holds_alternative<diff::WorkingTreeTarget>(target) && !std::holds_alternative<diff::IndexTarget>(target))
        return call.reply().error(CommandError::invalid_argument("target", "not the working tree or the index"));
    if (auto ok = validate_diff_target(target); !ok) return call.reply().error(ok.error());
    // This limits the paths asked for, while diff_restricted limits the files found; both use the
    // same constant. It comes before the path rule, so a list of 201 is refused for its length
    // without its paths being examined.
    if (paths.size() > diff::kRestrictedMaxFiles)
        return call.reply().error(
            CommandError::invalid_argument("paths", fmt::format("more than {} paths", diff::kRestrictedMaxFiles)));
    if (auto ok = validate_repo_paths("paths", paths); !ok) return call.reply().error(ok.error());

    run_cancellable_on(
        call, common, ops::kReadDeadline,
        [target, paths, options](const auto& git, const auto& repo, const CancelHandle& cancel) {
            return diff_restricted(git, repo, target, paths, options, cancel);
        },
        [](const Reply& reply, ops::Outcome<std::optional<DiffFiles>> out) {
            // The converter returns finished JSON text instead of a JSON value, so the bare word
            // null is the whole answer when there were too many files. An empty list of files is a
            // different answer and goes through files_answer_json.
            reply.outcome_text(std::move(out), [](std::optional<DiffFiles> files) -> std::string {
                if (!files) return "null";
                return files_answer_json(*files);
            });
        });
}

}  // namespace

// Both commands read the same target and options, but "diff" answers over its onPage channel and
// "diff_paths" in a single reply.
void register_diff(Dispatcher& dispatcher) {
    dispatcher.add("diff", diff_command);
    dispatcher.add("diff_paths", diff_paths_command);
}

}  // namespace app::commands
