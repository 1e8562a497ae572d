// The review commands: read_blob.
#include "app/commands/dispatcher.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/review_args.hpp"
#include "app/ops.hpp"
#include "git_core/blob/read.hpp"
#include "platform/log.hpp"

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::review";

namespace blob = git_core::blob;

shell::Json content_json(blob::BlobContent c) {
    shell::Json out = shell::Json::object();
    out["size"] = c.size;
    out["isBinary"] = c.is_binary;
    if (c.text) out["text"] = std::move(*c.text);
    if (c.bytes) out["bytes"] = std::move(*c.bytes);
    return out;
}

// No argument is tested here: every rule on the path belongs to its source.
void read_blob(Call& call) {
    auto args = call.args().common(Arg{"at", read_blob_at}, Arg{"path", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, at, path] = *args;
    platform::log::Span span(
        kTarget, "read_blob",
        {{"repo", common.repo}, {"at", blob::log_text(at)}, {"path", path}, {"op_id", common.op_id}});
    ops::run_cancellable(
        call.shared_state(), common.op_id, ops::kReadDeadline,
        [state = call.shared_state(), repo = common.repo, at,
         path](CancelHandle) -> git_core::Result<blob::BlobContent> {
            auto handle = state->repository(repo);
            if (!handle) return std::unexpected(std::move(handle.error()));
            return blob::read(**handle, at, path);
        },
        [reply = call.reply()](ops::Outcome<blob::BlobContent> out) { reply.outcome(std::move(out), content_json); });
}

}  // namespace

void register_review(Dispatcher& dispatcher) { dispatcher.add("read_blob", Mode::spawned, read_blob); }

}  // namespace app::commands
