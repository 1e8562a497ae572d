// highlight_file: one file's text coloured into token classes per line, from
// the highlight result cache when the same path with the same text was
// coloured before, for any source.
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/highlight_args.hpp"
#include "app/commands/highlight_json.hpp"
#include "app/commands/review_args.hpp"
#include "app/ops.hpp"
#include "app/state.hpp"
#include "git_core/blob/read_text.hpp"
#include "platform/log.hpp"
#include "syntax/highlight/highlight.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <vector>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::review";

namespace blob = git_core::blob;
namespace hl = syntax::highlight;
using Record = std::shared_ptr<const hl::HighlightResult>;

std::string ranges_text(const std::optional<std::vector<LineRange>>& ranges) {
    if (!ranges) return "None";
    std::string out = "Some([";
    for (std::size_t i = 0; i < ranges->size(); ++i)
        out += fmt::format("{}LineRange {{ start: {}, end: {} }}", i ? ", " : "", (*ranges)[i].start, (*ranges)[i].end);
    return out + "])";
}

// Colours the text, or answers from the cache; an incomplete cached record is
// coloured once more and the longer of the two kept.
git_core::Result<Record> highlight_keyed(AppState& state, const std::string& root, const std::string& path,
                                         const git_core::blob::KeyedText& keyed,
                                         const git_core::cli::ReadCancelFlag& cancel) {
    auto hit = state.highlight_cache.lookup(root, keyed.key);
    if (hit && (hit->result->complete || hit->retried)) return hit->result;
    auto fresh = hl::highlight(path, keyed.text, cancel);
    if (!fresh) return std::unexpected(git_core::EngineError(git_core::Cancelled{}));
    Record kept;
    if (hit && fresh->lines.size() <= hit->result->lines.size()) kept = hit->result;
    else kept = std::make_shared<const hl::HighlightResult>(std::move(*fresh));
    state.highlight_cache.insert(root, keyed.key, kept, hit.has_value());
    return kept;
}

void highlight_file(Call& call) {
    auto args = call.args().common(Arg{"at", read_blob_at}, Arg{"path", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto ranges = call.args().get_optional<std::vector<LineRange>>("ranges", read_ranges);
    if (!ranges) return call.reply().args_error(ranges.error());
    auto& [common, at, path] = *args;
    platform::log::Span span(kTarget, "highlight_file",
                             {{"repo", common.repo},
                              {"at", blob::log_text(at)},
                              {"path", path},
                              {"ranges", ranges_text(*ranges)},
                              {"op_id", common.op_id}});
    run_cancellable_on(
        call, common, ops::kReadDeadline,
        [state = call.shared_state(), at, path](const auto&, const auto& repo,
                                                const auto& cancel) -> git_core::Result<Record> {
            auto keyed = git_core::blob::read_text(repo, at, path, cancel);
            if (!keyed) return std::unexpected(std::move(keyed.error()));
            // Binary content: nothing to colour, and nothing cached, so it is judged again next time.
            if (!*keyed) return std::make_shared<const hl::HighlightResult>();
            return highlight_keyed(*state, path_key(repo.root()), path, **keyed, cancel);
        },
        [ranges = std::move(*ranges)](const Reply& reply, ops::Outcome<Record> out) {
            reply.outcome_text(std::move(out), [&](const Record& r) { return highlight_json(*r, ranges); });
        });
}

}  // namespace

void register_highlight(Dispatcher& dispatcher) { dispatcher.add("highlight_file", highlight_file); }

}  // namespace app::commands
