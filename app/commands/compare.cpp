// compare and merge_preview: how two revisions relate, and what merging the
// second into the first would do.
#include "app/commands/compare_json.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/engine_task.hpp"
#include "app/commands/groups.hpp"
#include "app/validate.hpp"
#include "git_core/compare/compare.hpp"
#include "git_core/compare/merge_preview.hpp"
#include "platform/log.hpp"

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::compare";
namespace compare = git_core::compare;

// The suffix is needed, since the alias above already takes the name compare in this scope.
void compare_command(Call& call) {
    auto args = call.args().common(Arg{"a", read::string}, Arg{"b", read::string});
    if (!args) return call.reply().args_error(args.error());
    // The names are bound by position, the common part first. Both revisions are strings, so a
    // swap would still compile and would exchange onlyInA and onlyInB in the answer.
    auto& [common, a, b] = *args;
    platform::log::Span span(kTarget, "compare", {{"repo", common.repo}, {"a", a}, {"b", b}, {"op_id", common.op_id}});
    // a is checked first, so when both revisions are bad the answer names only a, and no task is
    // started.
    if (auto ok = validate_compare_rev("a", a); !ok) return call.reply().error(ok.error());
    if (auto ok = validate_compare_rev("b", b); !ok) return call.reply().error(ok.error());
    // The task gets its own copies of a and b, as args ends with this function.
    run_cancellable_on(
        call, common, ops::kReadDeadline,
        [a, b](const auto&, const auto& repository, const auto& cancel) {
            return compare::compare(repository, a, b, cancel);
        },
        [](const Reply& reply, ops::Outcome<compare::Comparison> out) {
            // The lambda lets the type of the result choose the to_json overload; the bare
            // overloaded name could not be passed to a template.
            reply.outcome(std::move(out), [](const auto& c) { return to_json(c); });
        });
}

void merge_preview(Call& call) {
    auto args = call.args().common(Arg{"a", read::string}, Arg{"b", read::string});
    if (!args) return call.reply().args_error(args.error());
    auto& [common, a, b] = *args;
    platform::log::Span span(kTarget, "merge_preview",
                             {{"repo", common.repo}, {"a", a}, {"b", b}, {"op_id", common.op_id}});
    if (auto ok = validate_compare_rev("a", a); !ok) return call.reply().error(ok.error());
    if (auto ok = validate_compare_rev("b", b); !ok) return call.reply().error(ok.error());
    // Unlike compare, the preview is also handed the git program. The order of the two counts here
    // as well: b is merged into a, so exchanging them previews a different merge.
    run_cancellable_on(
        call, common, ops::kReadDeadline,
        [a, b](const auto& git, const auto& repository, const auto& cancel) {
            return compare::merge_preview(git, repository, a, b, cancel);
        },
        [](const Reply& reply, ops::Outcome<compare::MergePreview> out) {
            reply.outcome(std::move(out), [](const auto& p) { return to_json(p); });
        });
}

}  // namespace

void register_compare(Dispatcher& d) {
    d.add("compare", compare_command);
    d.add("merge_preview", merge_preview);
}

}  // namespace app::commands
