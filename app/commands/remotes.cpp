// The remote commands: the remote list, adding and removing a remote, and
// fetch, push and pull, which stream git's progress as instalments and end
// with a summary (fetch, push) or an outcome (pull) as the last one.
#include "app/page_stream.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/history_json.hpp"
#include "app/commands/remotes_args.hpp"
#include "app/commands/remotes_json.hpp"
#include "app/ops.hpp"
#include "git_core/branches/state_after_stop.hpp"
#include "git_core/remotes/fetch.hpp"
#include "git_core/remotes/remote_edit.hpp"
#include "git_core/remotes/remote_list.hpp"
#include "platform/log.hpp"

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::remotes";

namespace rm = git_core::remotes;
using git_core::cli::Prompts;

// Batch runs must not stop to ask for credentials or the like, so they turn git's prompts off;
// other runs may prompt.
Prompts prompts_for(bool batch) { return batch ? Prompts::Never : Prompts::Allowed; }

// fn(git, repository, progress, cancel, deadline) -> git_core::Result<instalment
// data>: the stream's work around one engine call; `deadline` is set
// only when the deadline passes, never by cancel_operation. The engine's
// success is the stream's last instalment before "done"; its failure ends the
// stream and is also the call's answer. A stopped run of a command that
// changes the branch (`changes_head`) says what the repository now is.
template <class Fn>
void run_sync_command(Call& call, const CommonArgs& common, std::shared_ptr<shell::Channel> channel, Fn fn,
                      bool changes_head = false) {
    // The work is stored and run by run_streaming_on, so `fn` is moved into it. The lambda is
    // mutable so that `fn` may change its own captures when called.
    run_streaming_on(
        call, common, ops::kChangeDeadline, std::move(channel),
        [fn = std::move(fn), changes_head](const auto& git, const auto& repo, const auto& cancel, PageStream& stream,
                                           const DeadlineNote& note) mutable -> std::expected<void, CommandError> {
            // One "progress" instalment per line; a refused one is dropped.
            auto progress = [&stream](std::string_view line) { (void)stream.page(sync_progress(line)); };
            // `progress` is a local that refers to the stream, so `fn` must be done with the
            // receiver by the time it returns. Keeping the receiver for later would leave it
            // pointing at dead objects.
            auto data = fn(git, repo, git_core::cli::ProgressReceiver(progress), cancel, note->passed);
            if (!data) {
                // This has to be asked before the next line, which moves the engine's error away.
                bool stopped = data.error().template is<git_core::Cancelled>();
                CommandError error = CommandError::from_engine(std::move(data.error()));
                // The state is read after the engine call has returned, so it describes what the
                // stopped run left behind. It replaces the error's detail only for a stopped run;
                // an ordinary failure keeps its own.
                if (stopped && changes_head) error.detail = git_core::branches::state_after_stop(git, repo);
                // The failure goes through the stream first, together with the deadline note, and
                // what the stream gives back becomes the call's answer, so both tell the same
                // story.
                return std::unexpected(stream.fail(std::move(error), note));
            }
            (void)stream.page(*data);
            // The data instalment must come before this, since "done" ends the stream. The call
            // itself then succeeds without a value, because the result has already been streamed.
            stream.done();
            return {};
        },
        ops::kStopWait);
}

void remotes(Call& call) {
    auto common = call.args().common();
    if (!common) return call.reply().args_error(common.error());
    platform::log::Span span(kTarget, "remotes", {{"repo", common->repo}, {"op_id", common->op_id}});
    // Listing only reads, so it takes the cancellable path with the read deadline and answers in
    // one piece, with no channel.
    run_cancellable_on(
        call, *common, ops::kReadDeadline,
        [](const auto& git, const auto& repo, const auto& cancel) { return rm::remotes(git, repo, cancel); },
        [](const Reply& reply, ops::Outcome<std::vector<rm::RemoteInfo>> out) {
            reply.outcome(std::move(out), [](const std::vector<rm::RemoteInfo>& list) { return to_json(list); });
        });
}

void remote_add(Call& call) {
    auto args = call.args().common(Arg{"name", read::string}, Arg{"url", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, name, url] = *args;
    // The URL may carry a password: it is no field of the span.
    platform::log::Span span(kTarget, "remote_add", {{"repo", common.repo}, {"name", name}, {"op_id", common.op_id}});
    // The remote's name is held to the rule for ref names, and it is checked before the URL; with
    // both wrong, the answer concerns the name.
    if (auto ok = validate_ref_name("name", name); !ok) return call.reply().error(ok.error());
    if (auto ok = validate_remote_url("url", url); !ok) return call.reply().error(ok.error());
    // Adding a remote runs as a change but under the read deadline, unlike fetch, push and pull,
    // which use the change deadline. Success has no data, so the answer is null.
    run_changing_on(
        call, common, ops::kReadDeadline,
        [name = std::move(name), url = std::move(url)](const auto& git, const auto& repo, const auto& cancel) {
            return rm::remote_add(git, repo, name, url, cancel);
        },
        answer_null);
}

void remote_remove(Call& call) {
    auto args = call.args().common(Arg{"name", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, name] = *args;
    platform::log::Span span(kTarget, "remote_remove",
                             {{"repo", common.repo}, {"name", name}, {"op_id", common.op_id}});
    if (auto ok = validate_ref_name("name", name); !ok) return call.reply().error(ok.error());
    // The same pairing as for adding: run as a change, limited by the read deadline, answered with
    // null.
    run_changing_on(
        call, common, ops::kReadDeadline,
        [name = std::move(name)](const auto& git, const auto& repo, const auto& cancel) {
            return rm::remote_remove(git, repo, name, cancel);
        },
        answer_null);
}

void fetch(Call& call) {
    auto args = call.args().common(Arg{"prune", read::boolean}, Arg{"batch", read::boolean});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, prune, batch] = *args;
    // `remote` is read apart from the others because it may be missing, whereas `prune` and
    // `batch` must be present.
    auto read_remote = call.args().optional_string("remote");  // absent or null: every remote
    if (!read_remote) return call.reply().args_error(read_remote.error());
    std::optional<std::string> remote = std::move(*read_remote);
    // A missing channel is answered as an argument error before anything starts, since without it
    // there would be nowhere to send progress or the summary.
    auto channel = call.channel("onPage");
    if (!channel) return call.reply().args_error(channel.error());
    // The span reads `remote` before it is moved into the work below; swapping the two would log
    // an emptied value.
    platform::log::Span span(kTarget, "fetch",
                             {{"repo", common.repo},
                              {"remote", rm::optional_debug(remote)},
                              {"prune", prune},
                              {"batch", batch},
                              {"op_id", common.op_id}});
    if (auto ok = validate_optional_remote("remote", remote); !ok) return call.reply().error(ok.error());
    // The return type is spelled out because the lambda returns both an unexpected error and JSON,
    // from which no single type can be deduced. The unnamed last parameter is the deadline, which
    // fetch does not use.
    run_sync_command(call, common, std::move(*channel),
                     [remote = std::move(remote), prune, prompts = prompts_for(batch)](
                         const auto& git, const auto& repo, git_core::cli::ProgressReceiver progress,
                         const auto& cancel, const auto&) -> git_core::Result<nlohmann::ordered_json> {
                         auto summary = rm::fetch(git, repo, remote, prune, prompts, std::move(progress), cancel);
                         // The engine's error is passed on unchanged, since run_sync_command still
                         // has to see whether it was a cancellation.
                         if (!summary) return std::unexpected(std::move(summary.error()));
                         return sync_result(*summary);
                     });
}

void push(Call& call) {
    auto args = call.args().common(Arg{"request", read_push_request}, Arg{"batch", read::boolean});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, request, batch] = *args;
    auto channel = call.channel("onPage");
    if (!channel) return call.reply().args_error(channel.error());
    platform::log::Span span(kTarget, "push",
                             {{"repo", common.repo},
                              {"request", rm::push_request_debug(request)},
                              {"batch", batch},
                              {"op_id", common.op_id},
                              {"set_upstream", request.set_upstream},
                              {"force", request.force_with_lease}});
    // The whole request is checked as one, after it has been logged and before the channel is
    // handed over, so a refusal is a plain error answer with no instalments.
    if (auto ok = validate_push_request(request); !ok) return call.reply().error(ok.error());
    // `changes_head` keeps its default of false, so a stopped push gets no description of the
    // repository's state; fetch does the same.
    run_sync_command(call, common, std::move(*channel),
                     [request = std::move(request), prompts = prompts_for(batch)](
                         const auto& git, const auto& repo, git_core::cli::ProgressReceiver progress,
                         const auto& cancel, const auto&) -> git_core::Result<nlohmann::ordered_json> {
                         auto summary = rm::push(git, repo, request, prompts, std::move(progress), cancel);
                         if (!summary) return std::unexpected(std::move(summary.error()));
                         return sync_result(*summary);
                     });
}

void pull(Call& call) {
    auto args = call.args().common(Arg{"request", read_pull_request}, Arg{"batch", read::boolean});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, request, batch] = *args;
    auto channel = call.channel("onPage");
    if (!channel) return call.reply().args_error(channel.error());
    platform::log::Span span(kTarget, "pull",
                             {{"repo", common.repo},
                              {"request", rm::pull_request_debug(request)},
                              {"batch", batch},
                              {"op_id", common.op_id},
                              {"rebase", request.rebase},
                              {"ff_only", request.ff_only}});
    if (auto ok = validate_pull_request(request); !ok) return call.reply().error(ok.error());
    // Unlike fetch and push, pull hands the deadline to the engine separately from `cancel`, so
    // that the engine can tell time running out from a cancelled operation.
    run_sync_command(
        call, common, std::move(*channel),
        [request = std::move(request), prompts = prompts_for(batch)](
            const auto& git, const auto& repo, git_core::cli::ProgressReceiver progress, const auto& cancel,
            const auto& deadline) -> git_core::Result<nlohmann::ordered_json> {
            auto outcome = rm::pull(git, repo, request, prompts, std::move(progress), cancel, deadline);
            if (!outcome) return std::unexpected(std::move(outcome.error()));
            // The outcome is written by the same to_json that merge and rebase answer with, then
            // wrapped as an instalment. The `true` that follows marks pull as changing the branch,
            // so a stopped run reports the repository's state.
            return sync_outcome(to_json(*outcome));
        },
        true);
}

}  // namespace

// Connects the names used by calls to the handlers above, which nothing outside this unit can name
// directly.
void register_remotes(Dispatcher& d) {
    d.add("remotes", remotes);
    d.add("remote_add", remote_add);
    d.add("remote_remove", remote_remove);
    d.add("fetch", fetch);
    d.add("push", push);
    d.add("pull", pull);
}

}  // namespace app::commands
